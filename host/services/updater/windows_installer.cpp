/*
 * Works out how a verified Windows package is started. The leading bytes of the package decide its
 * kind, and kind and mode together choose the switches. The launch is then written in two forms, a
 * list of plain arguments and one quoted command line. The functions keep no state and start
 * nothing themselves: the caller passes the result to a launcher.
 */
#include "host/services/updater/windows_installer.h"

#include <algorithm>
#include <cctype>

namespace host::updater {

namespace {

bool is_deep_link(std::string_view arg, const std::vector<std::string>& schemes) {
  auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon + 1 >= arg.size()) return false;
  auto scheme = arg.substr(0, colon);
  return std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
    return s.size() == scheme.size() &&
           std::equal(s.begin(), s.end(), scheme.begin(), [](char a, char b) {
             // tolower is undefined for negative values, which a plain char may hold, hence the
             // casts.
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
}

std::string join(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    line += quote_windows_argument(args[i]);
  }
  return line;
}

}  // namespace

std::optional<InstallerKind> sniff_installer(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return InstallerKind::SetupProgram;
  if (bytes.size() >= sizeof kCompound && std::equal(kCompound, kCompound + 8, bytes.begin()))
    return InstallerKind::InstallerPackage;
  return std::nullopt;
}

std::string_view installer_extension(InstallerKind kind) {
  return kind == InstallerKind::SetupProgram ? ".exe" : ".msi";
}

std::vector<std::string> mode_arguments(InstallerKind kind, InstallMode mode) {
  if (kind == InstallerKind::SetupProgram) {
    switch (mode) {
      case InstallMode::BasicUi:
        return {};
      case InstallMode::Quiet:
        return {"/S", "/R"};
      case InstallMode::Passive:
        return {"/P", "/R"};
    }
  }
  switch (mode) {
    case InstallMode::BasicUi:
      return {"/qb+"};
    case InstallMode::Quiet:
      return {"/quiet"};
    case InstallMode::Passive:
      return {"/passive"};
  }
  // Reached only by a mode value outside the enumeration, since each named mode returns above.
  return {};
}

// An empty argument still becomes a pair of quotes, otherwise it would vanish from the command
// line.
std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  // Backslashes are literal except before a quote: double those, then escape the quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote gives 1 * 2 + 1 = 3: two stand for the backslash, the third
      // escapes the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::variant<InstallerLaunch, std::string> build_installer_launch(
    InstallerKind kind, InstallMode mode, std::string_view installer,
    const std::vector<std::string>& program_args, const std::vector<std::string>& deep_link_schemes,
    std::string_view system_folder) {
  InstallerLaunch launch;
  if (kind == InstallerKind::SetupProgram) {
    launch.program = installer;
    launch.args = mode_arguments(kind, mode);
    // The passed-on arguments come last, behind "/ARGS", so the installer's own switches all stand
    // before them.
    launch.args.push_back("/UPDATE");
    launch.args.push_back("/ARGS");
    for (const auto& arg : program_args)
      if (!is_deep_link(arg, deep_link_schemes)) launch.args.push_back(arg);
    launch.parameters = join(launch.args);
    return launch;
  }
  if (system_folder.empty()) return std::string("the Windows system folder is unknown");
  launch.program = std::string(system_folder);
  // back() needs a non-empty string, which the check above ensures. A folder given with or without
  // its final backslash yields the same path.
  if (launch.program.back() != '\\') launch.program += '\\';
  launch.program += "msiexec.exe";
  launch.args = {"/i", std::string(installer)};
  for (auto& arg : mode_arguments(kind, mode)) launch.args.push_back(arg);
  launch.args.push_back("/promptrestart");
  launch.args.push_back("AUTOLAUNCHAPP=True");
  // The package path always goes in double quotes.
  launch.parameters = "/i " + std::string(1, '"') + std::string(installer) + "\"";
  // Starts at 2 because "/i" and the package path are in the line already.
  for (std::size_t i = 2; i < launch.args.size(); ++i)
    launch.parameters += " " + quote_windows_argument(launch.args[i]);
  return launch;
}

}  // namespace host::updater
