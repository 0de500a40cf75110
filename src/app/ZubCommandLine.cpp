/*
 * Turns the program's arguments into a ZubCommandLine and holds the help text. The argv overload
 * copies the arguments into a vector and hands it to the other parse(), which walks it once from
 * left to right. isOption() recognises an option that takes a value, and optionValue() then
 * extracts the value, moving the shared index when the value is a separate argument. The first
 * mistake fills the error field and ends the walk, so a caller has to check that field before
 * using the rest.
 */
#include "app/ZubCommandLine.h"

#include <cmath>
#include <cstdlib>

ZubCommandLine ZubCommandLine::parse(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] is the program's own name.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse(arguments);
}

namespace {

// The value of option `name` given as "--name VALUE" or "--name=VALUE" at `arguments[i]` (which
// may advance); nothing, with `error` set, when it is missing or empty.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, size_t& i,
                                       const std::string& name, const char* what,
                                       std::string& error) {
  // Bound before i moves, so it keeps naming the option itself and not its value.
  const std::string& argument = arguments[i];
  std::string value;
  if (argument == name) {
    // The option is the last argument, so there is no value to read.
    if (i + 1 >= arguments.size()) {
      error = name + " needs " + what;
      return std::nullopt;
    }
    // Advancing the caller's index keeps the loop in parse() from reading the value again as an
    // argument. The value is taken whatever it looks like: "--script --demo" names a script file
    // called "--demo" and does not turn the demo on.
    value = arguments[++i];
  } else {
    // isOption() has matched, so a "=" follows the name. For "--script=a.txt" the name has 8
    // characters and the value starts at index 9, giving "a.txt".
    value = argument.substr(name.size() + 1);
  }
  // Catches both "--script=" and a separate empty argument, as a shell passes for an unset quoted
  // variable.
  if (value.empty()) {
    error = name + " needs " + what;
    return std::nullopt;
  }
  return value;
}

// True for the bare name or the name followed by "=". The search is anchored at position 0, so
// "--script=x" matches "--script" while "--scripts" does not.
bool isOption(const std::string& argument, const std::string& name) {
  return argument == name || argument.rfind(name + "=", 0) == 0;
}

}  // namespace

ZubCommandLine ZubCommandLine::parse(const std::vector<std::string>& arguments) {
  ZubCommandLine line;
  // The index is a plain counter because optionValue() may move it past a value. When an option is
  // repeated, the later value replaces the earlier one.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (isOption(argument, "--script")) {
      line.script = optionValue(arguments, i, "--script", "a script file", line.error);
      // An empty optional means optionValue() has already written the error. What was read before
      // this point stays in the result.
      if (!line.script) return line;
    } else if (isOption(argument, "--screenshot")) {
      line.screenshot = optionValue(arguments, i, "--screenshot", "a PNG file name", line.error);
      if (!line.screenshot) return line;
    } else if (argument == "--help" || argument == "-h") {
      // Parsing goes on after this, so a later bad argument still sets the error alongside help.
      line.help = true;
    } else if (argument == "--demo") {
      // Flags without a value are compared whole: "--demo=1" does not match here and ends up as an
      // unknown option.
      line.demo = true;
    } else if (argument == "--headless") {
      line.headless = true;
    } else if (isOption(argument, "--quit-after")) {
      std::optional<std::string> given =
          optionValue(arguments, i, "--quit-after", "a number of seconds", line.error);
      if (!given) return line;
      const std::string& value = *given;
      char* end = nullptr;
      // strtod reads as much as it can and leaves end at the first character it did not use, so
      // the test below can tell a whole number from a partial one.
      double seconds = std::strtod(value.c_str(), &end);
      // "5s" fails because end stops at the "s", "inf" and "nan" are read but are not finite, and
      // "-1" is negative. "0", "2.5" and "1e3" (1000 seconds) pass.
      if (end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds < 0) {
        line.error = "--quit-after needs a number of seconds, not \"" + value + "\"";
        return line;
      }
      line.quitAfter = seconds;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // Reached only after the known options have been tried. The size test above lets a lone "-"
      // through to the URLs, while "--" is refused here, as it has no special meaning.
      line.error = "unknown option " + argument;
      return line;
    } else {
      // Taken as it stands, with no check that it is a "zub" URL. Options may also follow URLs,
      // since the walk treats each argument on its own.
      line.urls.push_back(argument);
    }
  }
  return line;
}

// The text is a string literal, so the pointer stays valid for the whole run and must not be
// freed. It is written by hand: an option added to or changed in parse() has to be changed here
// too.
const char* ZubCommandLine::usage() {
  return "usage: zub [--demo] [--headless] [--script FILE] [--screenshot FILE]\n"
         "           [--quit-after SECONDS] [URL...]\n"
         "\n"
         "Zub answers questions asked by voice or by typing. It opens a window; without a\n"
         "display, or with --headless, it runs the same screen without one and writes the\n"
         "conversation to standard output, a line \"Q: ...\" for each question and \"A: ...\"\n"
         "for its answer.\n"
         "\n"
         "  --demo                 start the stand-in services (answers, speech, text to\n"
         "                         speech, metrics, map tiles) on 127.0.0.1 and use them\n"
         "  --headless             no window\n"
         "  --script FILE          drive the screen from FILE, a line each: tap X Y,\n"
         "                         tap-label LABEL, drag X1 Y1 X2 Y2, touch-down X Y,\n"
         "                         touch-move X Y, touch-up X Y, scroll X Y DX DY,\n"
         "                         type TEXT, return, backspace, key CHORD... (keys\n"
         "                         such as Left, shift+Home, ctrl+a, alt+Left, Tab,\n"
         "                         Escape, F5, space), middle-click X Y, wait SECONDS,\n"
         "                         wait-loaded SECONDS (until what the screen awaits\n"
         "                         has arrived: the answers asked for, the pictures\n"
         "                         shown, a web page, a map's tiles; at most that long),\n"
         "                         wait-spoken SECONDS (until no answer is being spoken,\n"
         "                         at most that long), screenshot FILE.png (\"#\" starts\n"
         "                         a comment);\n"
         "                         zub runs without a window and leaves at the script's\n"
         "                         end\n"
         "  --screenshot FILE      write a PNG of the screen when leaving\n"
         "  --quit-after SECONDS   leave cleanly after that long (the session is recorded)\n"
         "  --help                 this text\n"
         "  URL                    a \"zub\" URL, as if another application opened it:\n"
         "                         zub://query/ask?question=What+time+is+it%3F\n"
         "                         when Zub already runs (same ZUB_HOME), the URL is handed\n"
         "                         to it and this command leaves; without a URL the running\n"
         "                         Zub's window comes to the front\n"
         "\n"
         "Settings (flags win over the environment, which wins over built-in defaults):\n"
         "  ZUB_HOME          root of every directory the program writes\n"
         "  ZUB_SERVICE_URL   the answer service, e.g. https://host/app-service/\n"
         "  ZUB_METRICS_URL   the metrics service's base URL\n"
         "  ZUB_CA_FILE       an extra CA bundle to trust\n"
         "  ZUB_DEVICE_TYPE   the application's device-type code\n"
         "  ZUB_SPEECH_DEVICE_TYPE  the speech library's device-type code\n"
         "  ZUB_LOCATION      a fixed location, \"latitude,longitude\"\n"
         "  ZUB_SEARCH_URL    the web search the conversation offers (an http(s) address;\n"
         "                    none when unset)\n"
         "  ZUB_MAP_TILES     the street map's tile service, a URL template such as\n"
         "                    https://tile.example.org/{z}/{x}/{y}.png (default:\n"
         "                    OpenStreetMap's; tiles are cached under the caches directory)\n"
         "  ZUB_DIRECTIONS_URL  the maps web site that gets directions (an http(s) address;\n"
         "                    default https://maps.google.com)\n"
         "  ZUB_REFERRAL_HOST the host of the answer service's tracked links\n"
         "  ZUB_AUDIO_INPUT   a 16 kHz mono 16-bit WAV file read in place of the microphone\n"
         "  ZUB_AUDIO_OUTPUT  a WAV file that receives what would be played, or \"null\"\n"
         "  ZUB_RESOURCES     where the string table, artwork and shipped data are\n"
         "  ZUB_SOURCE_DIR    a source tree whose resources/ a development build uses\n"
         "  ZUB_LOG_LEVEL     what the log says on standard error: error (default),\n"
         "                    warning, info, debug or verbose\n"
         "  ZUB_ONSCREEN_KEYBOARD  1: draw a keyboard to tap (where there is no physical\n"
         "                    keyboard); 0 or unset: type on the physical keyboard\n"
         "  XDG_RUNTIME_DIR   where the running instance's socket is (else in the data\n"
         "                    directory)\n"
         "  HOME, XDG_DATA_HOME, XDG_CACHE_HOME  where the data goes without ZUB_HOME\n"
         "  ZUB_STANDIN_RECOGNIZER  with --demo: \"pocketsphinx\" (when its model is\n"
         "                    installed) or \"fixed\" (always hears \"hello\")\n"
         "  ZUB_POCKETSPHINX_MODEL  with --demo: the pocketsphinx model directory\n"
         "\n"
         "A setting that cannot be used stops zub with a message saying what to do. With no\n"
         "ZUB_SERVICE_URL and no --demo there is no answer service: zub says so and runs.\n"
         "\n"
         "Leaving (--quit-after, Ctrl-C, SIGTERM, or SIGHUP when the terminal closes) records\n"
         "the session and uploads metrics.\n";
}
