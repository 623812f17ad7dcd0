// Disc images made by the real tools (xorriso, genisoimage) from a folder tree, and what isoinfo
// lists of them, for the tests of the disc image in the tray.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// How one tool makes an image: IMAGE and TREE in the command are replaced.
struct DiscImageTool {
  const char* name;
  const char* command;
  bool rockRidge;
  bool joliet;
};

// xorriso's mkisofs emulation always writes Rock Ridge; its own commands can leave it out.
inline const DiscImageTool DISC_IMAGE_TOOLS[] = {
    {"xorriso Rock Ridge and Joliet", "xorriso -as mkisofs -quiet -R -J -o IMAGE TREE", true, true},
    {"xorriso Rock Ridge", "xorriso -as mkisofs -quiet -R -o IMAGE TREE", true, false},
    {"xorriso Joliet", "xorriso -report_about SORRY -outdev IMAGE -rockridge off -joliet on -map TREE /",
     false, true},
    {"xorriso plain", "xorriso -report_about SORRY -outdev IMAGE -rockridge off -map TREE /", false, false},
    {"genisoimage plain", "genisoimage -quiet -o IMAGE TREE", false, false},
    {"genisoimage Joliet", "genisoimage -quiet -J -o IMAGE TREE", false, true},
    {"genisoimage Rock Ridge", "genisoimage -quiet -R -o IMAGE TREE", true, false},
    {"genisoimage Rock Ridge and Joliet", "genisoimage -quiet -R -J -o IMAGE TREE", true, true},
};

inline std::string replaceWord(std::string text, const std::string& word, const std::string& by) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
    text.replace(at, word.size(), by);
  return text;
}

// Runs a shell command line; true when it exits with status 0.
inline bool runShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool makeDiscImage(const char* command, const std::filesystem::path& tree,
                          const std::filesystem::path& image) {
  std::filesystem::remove(image);
  return runShell(replaceWord(replaceWord(command, "IMAGE", "'" + image.string() + "'"), "TREE",
                              "'" + tree.string() + "'"));
}

// One entry as isoinfo -l lists it.
struct ListedEntry {
  std::string name;  // without the ";1" version and the dot of an empty extension
  bool folder = false;
  unsigned long long size = 0;
  int day = 0, month = 0, year = 0;
  bool operator==(const ListedEntry&) const = default;
};

// isoinfo -l of an image (Rock Ridge names with -R, else Joliet ones with -J): folder path ("/",
// "/SUB/") -> its entries without "." and "..".
inline std::map<std::string, std::vector<ListedEntry>> listWithIsoinfo(const std::filesystem::path& image,
                                                                       const char* names) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string command = "isoinfo -l " + std::string(names) + " -i '" + image.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::map<std::string, std::vector<ListedEntry>> folders;
  if (pipe == nullptr) return folders;
  std::string text;
  char buffer[4096];
  while (size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, count);
  ::pclose(pipe);
  std::istringstream lines(text);
  std::string line;
  std::string current;
  const std::string heading = "Directory listing of ";
  while (std::getline(lines, line)) {
    if (line.rfind(heading, 0) == 0) {
      current = line.substr(heading.size());
      folders[current];
      continue;
    }
    size_t bracket = line.find(']');
    if (bracket == std::string::npos || current.empty()) continue;
    std::string name = line.substr(bracket + 1);
    name.erase(0, name.find_first_not_of(' '));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "." || name == "..") continue;
    size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos) name.resize(semicolon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::istringstream fields(line.substr(0, line.find('[')));
    std::string mode, links, user, group, month;
    ListedEntry entry;
    entry.name = name;
    fields >> mode >> links >> user >> group >> entry.size >> month >> entry.day >> entry.year;
    entry.folder = !mode.empty() && mode[0] == 'd';
    if (entry.folder) entry.size = 0;
    for (int i = 0; i < 12; ++i)
      if (month == MONTHS[i]) entry.month = i + 1;
    folders[current].push_back(entry);
  }
  return folders;
}
