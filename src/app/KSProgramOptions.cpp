/*
 * Turns the program's arguments into a KSProgramOptions and holds the help text. The walk goes
 * left to right and stops at the first argument it cannot use, leaving the reason in `error`
 * beside whatever was read before it. So `--help --bogus` comes back with both `help` and `error`
 * set, and main, which looks at `help` first, prints the text and exits with 0; `--bogus --help`
 * exits with 2.
 */
#include "app/KSProgramOptions.h"

#include "kit/foundation/url.h"

const char* KSProgramOptions::usage() {
  return "usage: kestova [options]\n"
         "  --data-root DIR     where the database, preferences and keychain live\n"
         "                      (default: $XDG_DATA_HOME/kestova)\n"
         "  --host URL          the service, as http://host:port (default: the configuration's)\n"
         "  --screen-height N   568 (default) or 480 points\n"
         "  --headless          no window: start up, then write a picture of the first screen\n"
         "  --picture FILE      the picture's file (with --headless; default kestova.png\n"
         "                      in the data folder)\n"
         "  --bluetooth KIND    bluez (the system's Bluetooth) or simulated (one simulated\n"
         "                      instrument of each family); default: bluez when it has an\n"
         "                      adapter, otherwise simulated\n"
         "  --help              this text\n";
}

KSProgramOptions KSProgramOptions::parse(const std::vector<std::string>& arguments) {
  KSProgramOptions options;
  auto fail = [&options](std::string message) {
    options.error = std::move(message);
    return options;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Takes the next argument as the option's value and moves the loop's own `i` past it, so that
    // it is not read again as an option. A missing or empty one is refused; one starting with
    // dashes is taken as it stands.
    auto value = [&](std::string& out) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return false;
      out = arguments[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--data-root") {
      if (!value(v)) return fail("--data-root needs a folder");
      options.dataRoot = v;
    } else if (arg == "--host") {
      if (!value(v)) return fail("--host needs an address");
      auto url = kit::URL::withString(v);
      if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return fail("--host must be an http or https address: " + v);
      while (!v.empty() && v.back() == '/') v.pop_back();
      // The slashes at the end are gone by now: an address ending in // is stored without either.
      options.host = v;
    } else if (arg == "--screen-height") {
      if (!value(v)) return fail("--screen-height needs 568 or 480");
      if (v == "568") options.screenHeight = 568;
      else if (v == "480") options.screenHeight = 480;
      else return fail("--screen-height must be 568 or 480: " + v);
    } else if (arg == "--bluetooth") {
      if (!value(v)) return fail("--bluetooth needs bluez or simulated");
      if (v != "bluez" && v != "simulated") return fail("--bluetooth must be bluez or simulated: " + v);
      options.bluetooth = v;
    } else if (arg == "--picture") {
      if (!value(v)) return fail("--picture needs a file");
      options.picture = v;
    } else {
      return fail("unknown option: " + arg);
    }
  }
  // Checked after the loop so that the order does not matter: `--picture a.png --headless` passes.
  if (!options.picture.empty() && !options.headless) return fail("--picture goes with --headless");
  return options;
}
