/*
 * Builds the About dialog as a grid of labels filled from a TAboutTexts record. The constructor
 * only lays out empty labels. Initialize fills FTexts from the program's version information and
 * copies each text to its label. showEvent calls Initialize on a non-spontaneous show unless it
 * has already run, and logs the file times. SetSpecialText also updates its label straight away.
 */
#include "uABout.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "uLog.h"

// Starts as null; this file never assigns it.
TfrmAbout* frmAbout = nullptr;

namespace {

// A label that shows its text as it is: plain text, and no buddy, so an "&"
// in a company or user name is never taken as a mnemonic.
QLabel* TextLabel(QWidget* Parent, const char* Name) {
    auto* L = new QLabel(Parent);
    L->setObjectName(Name);
    L->setTextFormat(Qt::PlainText);
    return L;
}

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

TfrmAbout::TfrmAbout(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmAbout");
    // Replaced by FTexts.Caption once Initialize runs.
    setWindowTitle("frmABout");
    // Qt::Tool makes this a tool window on top of its parent.
    setWindowFlags(windowFlags() | Qt::Tool);

    txtApplication = TextLabel(this, "txtApplication");
    txtVersion = TextLabel(this, "txtVersion");
    txtVersionDate = TextLabel(this, "txtVersionDate");
    txtUsername = TextLabel(this, "txtUsername");
    txtCompany = TextLabel(this, "txtCompany");
    txtSpecialRemark = TextLabel(this, "txtSpecialRemark");
    txtSpecialRemark->setWordWrap(true);
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    // As the default button, OK is pressed by Enter and closes through accept.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* G = new QGridLayout(this);
    G->addWidget(new QLabel("Application", this), 0, 0);
    G->addWidget(txtApplication, 0, 1, 1, 2);
    G->addWidget(new QLabel("Version", this), 1, 0);
    G->addWidget(txtVersion, 1, 1);
    G->addWidget(txtVersionDate, 1, 2);
    G->addWidget(new QLabel("User name", this), 2, 0);
    G->addWidget(txtUsername, 2, 1, 1, 2);
    G->addWidget(new QLabel("Company name", this), 3, 0);
    G->addWidget(txtCompany, 3, 1, 1, 2);
    // The remark spans all three columns and wraps, so a long text makes the dialog taller rather
    // than wider.
    G->addWidget(txtSpecialRemark, 4, 0, 1, 3);
    G->addWidget(cmdOK, 5, 2, Qt::AlignRight);
}

void TfrmAbout::Initialize() {
    // QVVersionInfo: the program's version strings and file times.
    FTexts.Initialize(TQVVersionInfo());
    setWindowTitle(Q(FTexts.Caption));
    txtSpecialRemark->setText(Q(FTexts.SpecialText));
    txtUsername->setText(Q(FTexts.UserName));
    txtCompany->setText(Q(FTexts.CompanyName));
    txtVersion->setText(Q(FTexts.Version));
    txtVersionDate->setText(Q(FTexts.VersionDate));
    txtApplication->setText(Q(FTexts.Application));
}

void TfrmAbout::SetSpecialText(const std::string& Value) {
    FTexts.SpecialText = Value;
    txtSpecialRemark->setText(Q(Value));
}

void TfrmAbout::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (Event->spontaneous()) return;  // restored by the window system, not shown again
    // Texts that a caller filled by calling Initialize before the first show are kept.
    if (!FTexts.Initialized()) Initialize();
    // The file-time lines are logged on every non-spontaneous show, not only the first.
    for (const auto& Line : TAboutTexts::FileTimeLines(TQVVersionInfo())) GlobalLog->AddLog(ltDebug, Line);
}
