// A toolkit text widget with nothing of ours, to hold our edit box's answers to assistive tools
// against: a window "Stock text" with a QPlainTextEdit holding the first argument.
#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Stock text"));
  window.setAccessibleName(QStringLiteral("Stock text"));
  auto* edit = new QPlainTextEdit(&window);
  edit->setAccessibleName(QStringLiteral("Stock box"));
  edit->setPlainText(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(edit);
  window.resize(400, 200);
  window.show();
  return app.exec();
}
