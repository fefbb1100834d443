// The application's identity. The version is a build setting
// (MELLORA_HOST_VERSION) compiled into each executable separately, so that a
// second build with a higher version can be produced from the same objects.
#pragma once

#include <string_view>

namespace mellora::host {

inline constexpr std::string_view kProductName = "Mellora";
inline constexpr std::string_view kIdentifier = "com.mellora.desktop.poc";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Mellora";
inline constexpr int kWindowWidth = 920;
inline constexpr int kWindowHeight = 700;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

// The host's own origin: the custom scheme the embedded files are served on.
inline constexpr std::string_view kHostScheme = "mellora";
inline constexpr std::string_view kHostOrigin = "mellora://localhost";
inline constexpr std::string_view kStartPage = "mellora://localhost/index.html";

// Defined by version_info.cc, compiled into each executable.
std::string_view app_version();

}  // namespace mellora::host
