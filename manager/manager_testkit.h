// Test kit of the management screen's window tests: screenshots written into the build folder, so
// that a person can look at the Japanese texts the offscreen platform drew.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace managertest {

// A file in the build folder (TARN_BUILD_DIR of the environment, else the one compiled in).
inline std::string BuildFolderFile(const std::string& name) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  return std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + name;
}

// Grabs the window as it is drawn now and writes it as a PNG; the path, or "" when it could not
// be written.
inline std::string SaveWindowScreenshot(QWidget& window, const std::string& name) {
  const std::string path = BuildFolderFile(name);
  return window.grab().toImage().save(QString::fromStdString(path), "PNG") ? path : std::string();
}

}  // namespace managertest
