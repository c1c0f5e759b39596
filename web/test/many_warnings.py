"""Writes an exchange file that needs the repair and gives COUNT warnings:
the example with COUNT more entries whose data start with another type.
Usage: python3 many_warnings.py EXAMPLE COUNT OUTPUT"""
import sys


def line(data, letter, number):
    return data.ljust(72)[:72] + letter + str(number).rjust(7)


def main():
    example, count, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = [text for text in open(example).read().split("\n") if text]
    sections = {letter: [text for text in lines if text[72] == letter]
                for letter in "SGDP"}
    directory, parameters = sections["D"], sections["P"]
    first_line = len(parameters)
    first_entry = len(directory)
    for i in range(count):
        sequence = first_entry + 2 * i + 1
        directory.append(line("%8d%8d%8d%8d%8d%8d%8d%8d%8d"
                              % (110, first_line + i + 1, 0, 1, 0, 0, 0, 0, 0),
                              "D", sequence))
        directory.append(line("%8d%8d%8d%8d%8d" % (110, 0, 0, 1, 0),
                              "D", sequence + 1))
        parameters.append(line("116,0.,0.;".ljust(64) + "%8d" % sequence, "P",
                               first_line + i + 1))
    terminate = line("S%7dG%7dD%7dP%7d" % (len(sections["S"]),
                                           len(sections["G"]),
                                           len(directory), len(parameters)),
                     "T", 1)
    with open(output, "w") as out:
        out.write("\n".join(sections["S"] + sections["G"] + directory +
                            parameters + [terminate]) + "\n")


main()
