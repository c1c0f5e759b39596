/*
 * Turns the scanner's arguments into one ScanOptions in a single pass from left to right.
 * Arguments are sorted into switches, options with a value, and paths, and the first problem met
 * is kept while the pass goes on. Only after the last argument is the action chosen, so an option
 * late in the line can still outweigh an earlier mistake.
 */
#include "scan/scan_options.h"

#include <charconv>
#include <string_view>

#include "platform/this_process.h"
#include "scan/messages.h"

namespace surfmend {
namespace {

// A count of jobs, 0 when `text` is none.
int jobsIn(std::string_view text) {
  int jobs = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), jobs);
  // The whole text must be the number: "4x" stops before its end, "" and "+4" do not parse, and a
  // value too large for an int sets `error`. "0" and "1025" parse but fall outside 1 to kMostJobs.
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 ||
      jobs > ScanOptions::kMostJobs) {
    return 0;
  }
  return jobs;
}

ScanOptions usageError(std::string problem) {
  ScanOptions options;
  options.action = ScanOptions::Action::kUsageError;
  options.problem = std::move(problem);
  return options;
}

// Whether `argument` is the option `name`, alone or as `name`=VALUE.
bool takesValue(std::string_view argument, std::string_view name) {
  return argument.starts_with(name) &&
         (argument.size() == name.size() || argument[name.size()] == '=');
}

// The value of the option `name` in `argument`: after its '=', or the
// next argument (taken, `i` moved on to it); empty when there is none.
std::string_view valueOf(std::string_view argument, std::string_view name,
                         int argc, const char* const* argv, int& i) {
  // "--jobs=" gives an empty value here and does not reach for the next argument. Below, the next
  // argument is taken whatever it looks like: "--jobs --json" reads "--json" as the count, which
  // is refused.
  if (argument.size() > name.size()) return argument.substr(name.size() + 1);
  return i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
}

}  // namespace

ScanOptions parseScanOptions(int argc, const char* const* argv) {
  ScanOptions options;
  bool onlyPaths = false;
  bool help = false;
  bool version = false;
  std::string problem;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // -h, --help, or the system's own way to ask (/? on Windows).
    const bool asksForHelp =
        !onlyPaths && (argument == "-h" || argument == "--help" ||
                       platform::isSystemHelpSwitch(argument));
    if (asksForHelp) {
      help = true;
    } else if (onlyPaths || argument.size() < 2 || argument[0] != '-') {
      // A lone "-" and an empty argument are paths too; the size test also keeps argument[0]
      // within bounds.
      options.paths.emplace_back(argument);
    } else if (argument == "--") {
      onlyPaths = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--version") {
      version = true;
    } else if (takesValue(argument, "--jobs")) {
      options.jobs = jobsIn(valueOf(argument, "--jobs", argc, argv, i));
      if (options.jobs == 0 && problem.empty()) {
        problem =
            messages::formatted(messages::kBadJobs, ScanOptions::kMostJobs);
      }
    } else if (takesValue(argument, "--repair-into")) {
      options.repairInto = valueOf(argument, "--repair-into", argc, argv, i);
      options.repairing = true;
      if (options.repairInto.empty() && problem.empty()) {
        problem = messages::kNoRepairFolder;
      }
    } else if (problem.empty()) {
      problem = messages::formatted(messages::kUnknownOption, argv[i]);
    }
  }
  // Help outweighs the version, and both outweigh any problem: "--jobs x --help" shows the help.
  if (help) {
    options.action = ScanOptions::Action::kHelp;
  } else if (version) {
    options.action = ScanOptions::Action::kVersion;
  } else if (!problem.empty()) {
    return usageError(std::move(problem));
  } else if (options.paths.empty()) {
    return usageError(messages::kNoPath);
  }
  return options;
}

}  // namespace surfmend
