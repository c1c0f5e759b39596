"""python -m surfmend infile outfile: the bundled surfmend."""

from surfmend._cli import run_surfmend

run_surfmend("surfmend")
