// kapor-desktop: the suite shell with the module's windows, lookups, preview and printing.
#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include "qt_ui.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kapor-desktop");
  kapor::desktop::installSpanish(app);
  QCommandLineParser cli;
  cli.setApplicationDescription("KAPOR: informes contables de nomina");
  cli.addHelpOption();
  QCommandLineOption db("db", "database: a SQLite file or a PostgreSQL conninfo", "FILE");
  QCommandLineOption company("company", "company code (default: the first company)", "CODE");
  QCommandLineOption open("open", "open a window or report at start, e.g. TNLG:WINMCN", "NAME");
  cli.addOptions({db, company, open});
  cli.process(app);

  kapor::desktop::Shell shell;
  shell.show();
  QSettings settings("kapor", "kapor-desktop");
  QString target = cli.value(db);
  if (target.isEmpty()) target = settings.value("database").toString();
  QString cia = cli.isSet(company) ? cli.value(company) : settings.value("company").toString();
  if (!target.isEmpty()) shell.connectTo(target, cia);
  if (cli.isSet(open)) shell.run(cli.value(open).toStdString());
  return app.exec();
}
