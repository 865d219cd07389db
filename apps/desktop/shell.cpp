#include "shell.hpp"

#include "pack_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>

#include "base/text.hpp"
#include "data/database.hpp"
#include "registry/registry.hpp"

namespace kapor::desktop {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// "Cuadre del Periodo", a report of the module's own.
constexpr const char* kCheckProcedure = "KAPO:RPTMCNCUADRE";

// What the suite's menus open directly. The suite names what the provisions window reports in
// GLO:DSCPRV before it opens it: one entry for provisions, one for parafiscal contributions.
struct MenuItem {
  const char* procedure;
  const char* label;
  const char* dscprv;  // nullptr = leave GLO:DSCPRV as it is
};
const MenuItem kMenu[] = {
    {"TNLG:WINMCN", "Informe del Movimiento Contable", nullptr},
    {"TNLG:WININFPPMCN", "Provisiones por Centro de Costo", "Provisiones"},
    {"TNLG:WININFPPMCN", "Parafiscales por Centro de Costo", "Parafiscales"},
    {"KAPO:RPTMCNTERSUCLA", "Tercero Sumario por Comprobante", nullptr},
    {"TNLG:RPTMCNTSUUBIC", "Tercero Sumario por Ubicación", nullptr},
};
// The backend's own description, in the window's language.
QString databaseText(QString described) {
  described.replace(QRegularExpression("^(SQLite|PostgreSQL) database "), "Base \\1 ");
  described.replace(" on host ", " en ")
      .replace(" port ", " puerto ")
      .replace(" as user ", ", usuario ");
  return described;
}
}  // namespace

QString withoutPassword(const QString& target) {
  QString t = target;
  t.replace(QRegularExpression(R"(\s*password\s*=\s*('[^']*'|\S*))",
                               QRegularExpression::CaseInsensitiveOption),
            "");
  // postgresql://user:secret@host/db
  t.replace(QRegularExpression(R"(^(postgres(?:ql)?://[^:/@]+):[^@]*@)"), "\\1@");
  return t.trimmed();
}

Shell::Shell() : ui_(this) {
  setObjectName("shell");
  setWindowTitle("KAPOR - Informes Contables de Nómina");
  resize(720, 420);
  info_ = new QLabel(this);
  info_->setAlignment(Qt::AlignCenter);
  info_->setObjectName("shellInfo");
  setCentralWidget(info_);
  buildMenus();
  updateStatus();
}

Shell::~Shell() {
  if (module_) module_->kill();
}

void Shell::buildMenus() {
  QMenu* file = menuBar()->addMenu("&Archivo");
  file->addAction("&Conexión a la base de datos...", this, &Shell::connectionSettings);
  file->addAction("&Paquetes de cierre...", this, [this] {
    if (!module_) connectionSettings();
    if (!module_) return;
    PackDialog d(*module_, this);
    d.exec();
  })->setObjectName("menu:packs");
  file->addSeparator();
  file->addAction("&Salir", this, &QWidget::close);
  QMenu* reports = menuBar()->addMenu("&Informes");
  for (const auto& item : kMenu) {
    std::string name = item.procedure;
    const char* dscprv = item.dscprv;
    QAction* a = reports->addAction(item.label, this, [this, name, dscprv] {
      if (dscprv) {
        if (!module_) connectionSettings();
        if (!module_) return;
        module_->sel.DSCPRV = dscprv;
      }
      run(name);
    });
    a->setObjectName(q("menu:" + name + (dscprv ? std::string(":") + dscprv : std::string())));
    const Procedure* p = registry().find(name);
    a->setEnabled(p && p->run);
  }
  // The module's own check, apart from the suite's procedures.
  reports->addSeparator();
  QAction* check = reports->addAction("Cuadre del &Periodo...", this, &Shell::periodCheck);
  check->setObjectName(q(std::string("menu:") + kCheckProcedure));
}

void Shell::periodCheck() {
  if (!module_) {
    connectionSettings();
    if (!module_) return;
  }
  GlobalSelection& s = module_->sel;
  QDialog dlg(this);
  dlg.setObjectName("checkDialog");
  dlg.setWindowTitle("Cuadre del Periodo");
  auto* form = new QFormLayout(&dlg);
  auto edit = [&](const char* name, const std::string& value, int width) {
    auto* e = new QLineEdit(q(clip(value)), &dlg);
    e->setObjectName(name);
    e->setMaxLength(width);
    return e;
  };
  auto* year = edit("year", s.ANO_A, 4);
  auto* month = edit("month", s.MES_M, 2);
  auto* from = edit("voucherFrom", s.CMP_D, 20);
  auto* to = edit("voucherTo", s.CMP_H, 20);
  auto* vouchers = new QHBoxLayout;
  vouchers->addWidget(from);
  vouchers->addWidget(new QLabel("Hasta", &dlg));
  vouchers->addWidget(to);
  // Blank payroll type: every payroll period of the month.
  auto* tipo = edit("payrollType", {}, 4);
  auto* clase = edit("payrollClass", {}, 4);
  auto* ano = edit("payrollYear", {}, 4);
  auto* mes = edit("payrollMonth", {}, 2);
  auto* prd = edit("payrollPeriod", {}, 2);
  auto* payroll = new QHBoxLayout;
  for (QLineEdit* e : {tipo, clase, ano, mes, prd}) payroll->addWidget(e);
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton("Aceptar", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  form->addRow("Periodo Contable (ano, mes) :", year);
  form->addRow("", month);
  form->addRow("Comprobantes Desde :", vouchers);
  form->addRow("Nomina (tipo, clase, ano, mes, periodo) :", payroll);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    const QString m = month->text().trimmed();
    bool number = false;
    const int n = m.toInt(&number);
    QString why;
    if (!QRegularExpression("^[0-9]{4}$").match(year->text().trimmed()).hasMatch())
      why = "Indique el ano contable con cuatro digitos";
    else if (!number || n < 1 || n > 12)
      why = "Indique el mes contable, de 1 a 12";
    else if (from->text().trimmed().isEmpty() != to->text().trimmed().isEmpty())
      why = "Indique los dos comprobantes del rango, o ninguno";
    if (!why.isEmpty()) {
      QMessageBox::warning(&dlg, "Revise", why);
      return;
    }
    dlg.accept();
  });
  if (dlg.exec() != QDialog::Accepted) return;
  auto text = [](QLineEdit* e) { return e->text().trimmed().toStdString(); };
  auto twoDigits = [&](QLineEdit* e) {
    const std::string t = text(e);
    return t.size() == 1 ? "0" + t : t;
  };
  Globals& g = module_->globals;
  g.set("GLO:ANO_A", text(year));
  g.set("GLO:MES_M", twoDigits(month));
  g.set("GLO:CMP_D", text(from));
  g.set("GLO:CMP_H", text(to));
  s.NOMINA = text(tipo).empty() ? 0 : 1;
  g.set("GLO:TIPO_NOM", text(tipo));
  g.set("GLO:CLASE_NOM", text(clase));
  g.set("GLO:ANO", text(ano));
  g.set("GLO:MES", twoDigits(mes));
  g.set("GLO:PRD", twoDigits(prd));
  run(kCheckProcedure);
}

bool Shell::connectTo(const QString& target, const QString& company, QWidget* over) {
  QWidget* parent = over ? over : this;
  try {
    auto db = data::openDatabase(target.toStdString(), false);
    auto m = std::make_unique<Module>(std::move(db), ui_, registered());
    m->init(nullptr, nullptr);
    if (!selectCompany(*m, company.trimmed().toStdString())) {
      // A company the database does not hold is refused, with the ones it does.
      QStringList known;
      auto c = m->db().query("SELECT COMPANIA, NOMBRE FROM CIA ORDER BY COMPANIA");
      while (c->next()) known << q(std::string(c->text(0))) + "  " + q(std::string(c->text(1)));
      QMessageBox::warning(parent, "Compañía",
                           "La compañía \"" + company.trimmed() +
                               "\" no existe en esta base de datos.\n\n" +
                               (known.isEmpty() ? QString("La base de datos no tiene compañías.")
                                                : "Las compañías son:\n" + known.join("\n")));
      return false;
    }
    m->sel.USUARIO = fitChars(m->session.USUARIO, 30);
    // The shell stands for the suite, which gives its user the right to view and select.
    m->session.A_VERONLY = 1;
    m->session.DESTINO = "Pantalla";
    if (module_) module_->kill();
    module_ = std::move(m);
    target_ = target;
    QSettings settings("kapor", "kapor-desktop");
    settings.setValue("database", withoutPassword(target));
    settings.setValue("company", q(module_->sel.CIAUSR));
  } catch (const std::exception& e) {
    QMessageBox::critical(parent, "Base de datos",
                          "No se pudo abrir " + withoutPassword(target) + ":\n" + e.what());
    return false;
  }
  updateStatus();
  return true;
}

void Shell::run(const std::string& procedure) {
  if (!module_) {
    connectionSettings();
    if (!module_) return;
  }
  try {
    module_->GlobalRequest = 0;
    module_->call(procedure);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "KAPOR", e.what());
  }
  updateStatus();
}

void Shell::connectionSettings() {
  QDialog dlg(this);
  dlg.setObjectName("connectionDialog");
  dlg.setWindowTitle("Conexión a la base de datos");
  auto* form = new QFormLayout(&dlg);
  QString kept = QSettings("kapor", "kapor-desktop").value("database").toString();
  auto* target = new QLineEdit(target_.isEmpty() ? kept : withoutPassword(target_), &dlg);
  target->setMinimumWidth(380);
  target->setToolTip(
      "Archivo SQLite, o PostgreSQL: \"service=...\" o \"host=... dbname=...\" (la clave va en "
      "~/.pgpass, nunca aquí)");
  auto* browse = new QPushButton("...", &dlg);
  auto* row = new QHBoxLayout;
  row->addWidget(target);
  row->addWidget(browse);
  auto* company = new QLineEdit(module_ ? q(module_->sel.CIAUSR) : QString(), &dlg);
  company->setObjectName("company");
  target->setObjectName("database");
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton("Aceptar", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  form->addRow("Base de datos :", row);
  form->addRow("Compañía :", company);
  form->addRow(buttons);
  connect(browse, &QPushButton::clicked, &dlg, [&] {
    QString f = QFileDialog::getOpenFileName(&dlg, "Base de datos SQLite", target->text());
    if (!f.isEmpty()) target->setText(f);
  });
  // The dialog stays open until the database and company are good, or the user cancels.
  connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    if (connectTo(target->text().trimmed(), company->text(), &dlg)) dlg.accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  dlg.exec();
}

void Shell::updateStatus() {
  if (!module_) {
    info_->setText("Sin base de datos: Archivo > Conexión a la base de datos...");
    statusBar()->showMessage("Sin conexión");
    return;
  }
  info_->setText(
      QString("<h2>%1</h2><p>NIT %2</p><p>Informes &gt; Informe del Movimiento "
              "Contable</p>")
          .arg(q(module_->sel.EMPRESA).toHtmlEscaped(), q(module_->sel.NIT).toHtmlEscaped()));
  statusBar()->showMessage(QString("Usuario %1  |  Compañía %2  |  %3")
                               .arg(q(module_->session.USUARIO), q(module_->sel.CIAUSR),
                                    databaseText(q(module_->db().describe()))));
}

}  // namespace kapor::desktop
