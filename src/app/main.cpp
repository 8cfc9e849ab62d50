#include <QApplication>

#include "app/autorun.h"
#include "app/zelkor_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zelkor::TZelkor window;
  window.show();
  zelkor::ArmAutoRun(window);
  return app.exec();
}
