/*
 * Builds the letter-production status window in code and implements the host interface the
 * production logic reports through. ShowRun fills in the names, resets both bars and shows the
 * window; SetStatus and the step calls then advance it; ShowLetter hands the finished file to
 * OpenLetter. The labels and bars are children of grpStatus, which is placed by hand each time the
 * window is shown.
 */
#include "uPapaTekstProd.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "qvlibWindows.h"

TfrmPapaTekstProd* frmPapaTekstProd = nullptr;

namespace {

QLabel* BoldValue(QWidget* Parent, const char* Name) {
    auto* L = new QLabel("-", Parent);
    L->setObjectName(Name);
    QFont Bold = L->font();
    Bold.setBold(true);
    L->setFont(Bold);
    return L;
}

// Each bar starts at 0 with the given maximum; the constructor uses 9 steps overall and 7 per tag.
QProgressBar* Bar(QWidget* Parent, const char* Name, int Maximum) {
    auto* B = new QProgressBar(Parent);
    B->setObjectName(Name);
    B->setRange(0, Maximum);
    B->setValue(0);
    return B;
}

// Clamped at the maximum, so extra steps leave a full bar; a bar at 9 of 9 stays at 9.
void Step(QProgressBar* B) { B->setValue(std::min(B->value() + 1, B->maximum())); }

}  // namespace

// OpenLetter starts as ShellOpen and may be replaced by the caller.
TfrmPapaTekstProd::TfrmPapaTekstProd(QWidget* Parent) : QWidget(Parent, Qt::Window), OpenLetter(ShellOpen) {
    setObjectName("frmPapaTekstProd");
    setWindowTitle("Tekst produktie");
    grpStatus = new QGroupBox("Status tekstproduktie", this);
    grpStatus->setObjectName("grpStatus");
    lblBronDocument = BoldValue(grpStatus, "lblBronDocument");
    lblDoelDocument = BoldValue(grpStatus, "lblDoelDocument");
    lblStatus = BoldValue(grpStatus, "lblStatus");
    prgTotaal = Bar(grpStatus, "prgTotaal", 9);
    prgTags = Bar(grpStatus, "prgTags", 7);
    auto* G = new QGridLayout(grpStatus);
    G->addWidget(new QLabel("Bron document", grpStatus), 0, 0);
    G->addWidget(lblBronDocument, 0, 1);
    G->addWidget(new QLabel("Doel document", grpStatus), 1, 0);
    G->addWidget(lblDoelDocument, 1, 1);
    G->addWidget(new QLabel("Status", grpStatus), 2, 0);
    G->addWidget(lblStatus, 2, 1);
    G->addWidget(prgTotaal, 3, 0, 1, 2);
    G->addWidget(prgTags, 4, 0, 1, 2);
    G->setColumnStretch(1, 1);
    resize(480, 200);
}

void TfrmPapaTekstProd::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // grpStatus keeps a 10-pixel margin on each side of the window's size at show time; at the
    // initial 480 by 200 it gets 460 by 180.
    grpStatus->setGeometry(10, 10, width() - 20, height() - 20);
}

void TfrmPapaTekstProd::ShowRun(const std::string& BronNaam, const std::string& DoelNaam) {
    lblBronDocument->setText(QString::fromStdString(BronNaam));
    lblDoelDocument->setText(QString::fromStdString(DoelNaam));
    prgTotaal->setValue(0);
    prgTags->setValue(0);
    show();
}

void TfrmPapaTekstProd::SetStatus(const std::string& Text) {
    lblStatus->setText(QString::fromStdString(Text));
    // repaint paints the label at once, unlike update, which waits for the event loop.
    repaint();
}

void TfrmPapaTekstProd::StepOverall() { Step(prgTotaal); }

void TfrmPapaTekstProd::StepTag() { Step(prgTags); }

void TfrmPapaTekstProd::FillTagBar() { prgTags->setValue(prgTags->maximum()); }

void TfrmPapaTekstProd::ShowLetter(const std::string& FileName) {
    // With no OpenLetter set, the letter is not opened and nothing is reported.
    if (OpenLetter) OpenLetter(FileName);
}
