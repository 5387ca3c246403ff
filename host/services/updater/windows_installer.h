// The hand-over of a verified Windows package to its installer: which installer the package
// is, the command that starts it in the configured installation mode, and the launch itself
// behind an interface (the Windows back end starts it through the shell's "open" verb).
//
// The running program's arguments are passed on to the restarted program quoted one by one
// (so none can add installer switches), without deep links (a sign-in link carries a token
// that must not land on another program's command line). msiexec is started by its full path
// in the system folder, never looked up on the search path.
//
// Threads: any; pure functions apart from the launcher.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host::updater {

enum class InstallerKind { SetupProgram, InstallerPackage };  // ".exe", ".msi"
enum class InstallMode { BasicUi, Quiet, Passive };

inline constexpr std::string_view kNoInstallerInArchive =
    "binary for the current target not found in the archive";

// The installer kind of a package's bytes: a Windows executable ("MZ") or a Windows installer
// package (a compound document); nothing for anything else.
std::optional<InstallerKind> sniff_installer(std::span<const std::uint8_t> bytes);
std::string_view installer_extension(InstallerKind kind);

// The mode's own arguments: setup program none / "/S" "/R" / "/P" "/R"; installer package
// "/qb+" / "/quiet" / "/passive".
std::vector<std::string> mode_arguments(InstallerKind kind, InstallMode mode);

struct InstallerLaunch {
  std::string program;            // the file the shell opens
  std::vector<std::string> args;  // its arguments, unquoted
  std::string parameters;         // the same arguments as one command line
};

// Quotes one argument so that the Windows command-line parser gives it back unchanged.
std::string quote_windows_argument(std::string_view arg);

// The installer's start. `installer` is the written installer file, `program_args` the running
// program's arguments (without its name), `deep_link_schemes` the schemes whose links are
// dropped from them, `system_folder` the Windows system folder ("C:\Windows\System32").
// Fails (error text) only for an installer package when the system folder is unknown.
std::variant<InstallerLaunch, std::string> build_installer_launch(
    InstallerKind kind, InstallMode mode, std::string_view installer,
    const std::vector<std::string>& program_args, const std::vector<std::string>& deep_link_schemes,
    std::string_view system_folder);

// Starts an installer. Returns an error text, or nothing when it started.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  virtual std::optional<std::string> launch(const InstallerLaunch& launch) = 0;
};

}  // namespace host::updater
