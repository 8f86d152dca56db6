// The floor for the side-by-side figures: a bare Qt 6 window with six sliders, six
// check boxes and an empty 100 ms timer, nothing else. With --captions the check boxes
// carry a word each, so the window also draws text. It has Tarnwick's designed size, so
// both hold the same pixels in their window buffers, and it shows what Tarnwick shows of
// the virtual card: the fourth box (the microphone, muted on a fresh card) checked.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  const bool captions = argc > 1 && std::strcmp(argv[1], "--captions") == 0;
  QApplication app(argc, argv);
  QWidget window;
  auto* grid = new QGridLayout(&window);  // owned by the window, as are the controls
  for (int i = 0; i < 6; ++i) {
    grid->addWidget(new QSlider(Qt::Vertical), 0, i);
    auto* box = new QCheckBox(captions ? QStringLiteral("Mute") : QString());
    box->setChecked(i == 3);
    grid->addWidget(box, 1, i);
  }
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [] {});
  timer.start(100);
  window.resize(544, 379);
  window.show();
  return app.exec();
}
