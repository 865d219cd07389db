// kapor-desktop: the suite shell with the module's windows, lookups, preview and printing.
#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include "qt_ui.hpp"
#include "shell.hpp"

// Shows the shell first, then connects it, and only then opens the window or report asked for. A
// database or company given on the command line goes before the stored setting; with no database
// from either, no connection is tried.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kapor-desktop");
  kapor::desktop::installSpanish(app);
  QCommandLineParser cli;
  cli.setApplicationDescription("KAPOR: informes contables de nómina");
  cli.addHelpOption();
  QCommandLineOption db("db", "base de datos: un archivo SQLite o una conexión PostgreSQL",
                        "ARCHIVO");
  QCommandLineOption company("company", "código de la compañía (por omisión: la primera)",
                             "CÓDIGO");
  QCommandLineOption open("open", "abre una ventana o informe al empezar, p. ej. TNLG:WINMCN",
                          "NOMBRE");
  cli.addOptions({db, company, open});
  cli.process(app);

  kapor::desktop::Shell shell;
  shell.show();
  QSettings settings("kapor", "kapor-desktop");
  QString target = cli.value(db);
  if (target.isEmpty()) target = settings.value("database").toString();
  // Testing isSet lets an explicitly empty --company override the stored one, whereas an empty
  // --db falls back to the stored database.
  QString cia = cli.isSet(company) ? cli.value(company) : settings.value("company").toString();
  if (!target.isEmpty()) shell.connectTo(target, cia);
  if (cli.isSet(open)) shell.run(cli.value(open).toStdString());
  return app.exec();
}
