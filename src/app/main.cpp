#include <QApplication>

#include "app/zelkor_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zelkor::TZelkor window;
  window.show();
  return app.exec();
}
