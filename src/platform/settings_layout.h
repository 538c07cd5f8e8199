#pragma once

// The program's settings as they are stored: where they live and the type
// of each value. On Windows they are the registry key
// HKEY_CURRENT_USER\SOFTWARE\Orlavent\Velmorin with REG_DWORD numbers and a
// REG_SZ text; the GUI reads and writes them through Qt's QSettings, which
// on Windows stores an int as REG_DWORD and a QString as REG_SZ, so the
// kinds below are the registry types the GUI produces. (The Windows build
// of the GUI is not verified on the project's machines; the Windows tests'
// registry writer shows the mapping under Wine.)

#include <array>
#include <optional>
#include <string_view>

namespace quillon::platform {

inline constexpr std::string_view kSettingsOrganization = "Orlavent";
inline constexpr std::string_view kSettingsApplication = "Velmorin";
// Below HKEY_CURRENT_USER.
inline constexpr std::string_view kSettingsRegistryKey = "SOFTWARE\\Orlavent\\Velmorin";

enum class SettingKind {
  Dword,   // a 32-bit number (REG_DWORD)
  String,  // a text (REG_SZ)
};

struct SettingLayout {
  std::string_view name;
  SettingKind kind;
};

inline constexpr std::array<SettingLayout, 21> kSettingsLayout{{
    {"MainFormTop", SettingKind::Dword},
    {"MainFormLeft", SettingKind::Dword},
    {"MainFormHeight", SettingKind::Dword},
    {"MonitorFormTop", SettingKind::Dword},
    {"MonitorFormLeft", SettingKind::Dword},
    {"MonitorFormHeight", SettingKind::Dword},
    {"LastCCtable", SettingKind::String},
    {"SysExFilePauseMs", SettingKind::Dword},
    // How long Verify waits for a row's answer, in milliseconds (default 300).
    {"VerifyTimeoutMs", SettingKind::Dword},
    // How long the built-in simulated device takes to answer, in milliseconds
    // (default 1).
    {"TestDeviceDelayMs", SettingKind::Dword},
    // The monitor panes' menus: 0 or 1, the kinds shown as bits (one per
    // entry of "Show", in its order), the cap on a pane's lines (0: none).
    // (Pause is not kept: the monitor always opens receiving.)
    {"MonitorReceiveTimestamps", SettingKind::Dword},
    {"MonitorReceiveDecodeParameters", SettingKind::Dword},
    {"MonitorReceiveShownKinds", SettingKind::Dword},
    {"MonitorSendTimestamps", SettingKind::Dword},
    {"MonitorSendDecodeParameters", SettingKind::Dword},
    {"MonitorSendShownKinds", SettingKind::Dword},
    {"MonitorMaxLines", SettingKind::Dword},
    {"MonitorFindText", SettingKind::String},
    // The bytes of received SysEx the receive pane keeps for saving
    // (default 64 MiB; 0: no limit).
    {"MonitorSysExMaxBytes", SettingKind::Dword},
    // Tools > Send RPN Null: 1 closes every RPN and NRPN setting with the
    // RPN null (default 0).
    {"SendRpnNull", SettingKind::Dword},
    // Tools > Full Keyboard Access: 1 puts the table, the drop-down lists,
    // the bit boxes and the on/off panel in the Tab order (default 0).
    {"FullKeyboardAccess", SettingKind::Dword},
}};

// The kind of a setting of the table, or nothing for another name.
constexpr std::optional<SettingKind> SettingKindOf(std::string_view name) {
  for (const SettingLayout& s : kSettingsLayout) {
    if (s.name == name) return s.kind;
  }
  return std::nullopt;
}

}  // namespace quillon::platform
