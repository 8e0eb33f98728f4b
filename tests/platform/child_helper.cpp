// The child program of the process tests. It reads commands, one per line,
// and answers each on standard output:
//   echo TEXT       TEXT
//   crlf TEXT       TEXT ending in "\r\n"
//   long N          N characters "x", then a line "after"
//   repeat N TEXT   N lines TEXT, written at once
//   partial TEXT    TEXT without a line feed, then exits
//   stderr N        N bytes to standard error, then "written"
//   cwd             the working directory, as UTF-8
//   env NAME        the value of the environment variable NAME, or "unset"
//   exit N          exits with status N
//   hang            stops reading and hangs
// and the system's own commands of child_helper.h. Started with the argument
// "hang", it hangs at once.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "child_helper.h"

namespace {

void answer(const std::string& text, const char* end = "\n") {
  std::cout << text << end << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "hang") hang();
  useBinaryStreams();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "echo") {
      answer(argument);
    } else if (word == "crlf") {
      answer(argument, "\r\n");
    } else if (word == "long") {
      answer(std::string(std::stoul(argument), 'x'));
      answer("after");
    } else if (word == "repeat") {
      const auto blank = argument.find(' ');
      std::string lines;
      for (unsigned long n = std::stoul(argument.substr(0, blank)); n > 0; --n) {
        lines += argument.substr(blank + 1) + "\n";
      }
      answer(lines, "");
    } else if (word == "partial") {
      answer(argument, "");
      return 0;
    } else if (word == "stderr") {
      std::cerr << std::string(std::stoul(argument), 'e') << std::flush;
      answer("written");
    } else if (word == "cwd") {
      const auto text = std::filesystem::current_path().u8string();
      answer(std::string(text.begin(), text.end()));
    } else if (word == "env") {
      const char* value = std::getenv(argument.c_str());
      answer(value == nullptr ? "unset" : value);
    } else if (word == "exit") {
      std::exit(std::stoi(argument));
    } else if (word == "hang") {
      hang();
    } else if (auto reply = systemCommand(word, argument)) {
      answer(*reply);
    } else {
      answer("unknown " + word);
    }
  }
  return 0;
}
