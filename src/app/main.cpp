#include <QApplication>

#include "app/zelkor_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets the desktop match the window with its entry (zelkor.desktop) and icon.
  QGuiApplication::setDesktopFileName("zelkor");
  zelkor::TZelkor window;
  window.show();
  return app.exec();
}
