/*
 * A frameless, always-on-top waiting window for the Squit XO coupling, with a header, a message
 * line and an animation made of pages in a stacked widget. The state lives in
 * TSquitXOWaitingLogic: showing, hiding and each timer tick call into it, and ShowPage then
 * applies its ActivePage and TimerEnabled to the stacked widget and the timer. Showing and message
 * changes pump the event loop, so the window paints even while the caller keeps the main thread
 * busy.
 */
#include "uSquitXOWaiting.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "uMain.h"

TfrmSquitXOWaiting* frmSquitXOWaiting = nullptr;

namespace {

// Shared colour of the header and the lit square.
const QColor cKleur(175, 210, 68);

// One page of the animation: four small squares, one of them lit.
QWidget* MaakPagina(int Nummer, QWidget* Parent) {
    auto* Pagina = new QWidget(Parent);
    auto* Raster = new QGridLayout(Pagina);
    // Each page has PageCount squares, and page Nummer lights square Nummer, so stepping through
    // the pages lights the squares one after another.
    for (int i = 0; i < TSquitXOWaitingLogic::PageCount; ++i) {
        auto* Plaatje = new QLabel(Pagina);
        Plaatje->setFixedSize(12, 12);
        Plaatje->setStyleSheet(QString("background-color: %1;").arg(i == Nummer ? cKleur.name() : "#dddddd"));
        Raster->addWidget(Plaatje, 0, i);
    }
    return Pagina;
}

}  // namespace

TfrmSquitXOWaiting::TfrmSquitXOWaiting(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmSquitXOWaiting");
    setWindowOpacity(0.9);
    setAutoFillBackground(true);
    QPalette P = palette();
    P.setColor(QPalette::Window, Qt::white);
    setPalette(P);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName("pnlHeader");
    pnlHeader->setStyleSheet(QString("background-color: %1;").arg(cKleur.name()));
    auto* Kop = new QLabel("Koppelen met SquitXO", pnlHeader);
    Kop->setStyleSheet("color: white; font-weight: bold;");
    auto* KopLayout = new QVBoxLayout(pnlHeader);
    KopLayout->addWidget(Kop);

    lblMessage = new QLabel("...", this);
    lblMessage->setObjectName("lblMessage");

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName("PageControl1");
    // Page i sits at index i, so ActivePage can be used directly as the stacked widget's index.
    for (int i = 0; i < TSquitXOWaitingLogic::PageCount; ++i) PageControl1->addWidget(MaakPagina(i, PageControl1));

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(TSquitXOWaitingLogic::TimerInterval);
    connect(Timer1, &QTimer::timeout, this, &TfrmSquitXOWaiting::Timer1Timer);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(pnlHeader);
    Layout->addWidget(lblMessage);
    Layout->addWidget(PageControl1, 1);
    resize(282, 142);
}

void TfrmSquitXOWaiting::ShowPage() {
    PageControl1->setCurrentIndex(FLogic.ActivePage);
    if (FLogic.TimerEnabled)
        Timer1->start();
    else
        Timer1->stop();
}

void TfrmSquitXOWaiting::showEvent(QShowEvent* Event) {
    // Centred on the main form.
    if (frmMain) move(frmMain->geometry().center() - rect().center());
    QWidget::showEvent(Event);
    FLogic.FormShow();
    ShowPage();
    // Lets the window paint now, even when the caller continues on the main thread without
    // returning to the event loop.
    QApplication::processEvents();
}

void TfrmSquitXOWaiting::hideEvent(QHideEvent* Event) {
    FLogic.FormClose();
    // Applies the logic's timer state to Timer1 on hiding as well as on showing.
    ShowPage();
    QWidget::hideEvent(Event);
}

void TfrmSquitXOWaiting::Timer1Timer() {
    FLogic.Timer();
    ShowPage();
}

void TfrmSquitXOWaiting::SetMessage(const std::string& AText) {
    lblMessage->setText(QString::fromStdString(AText));
    // repaint paints the label at once, and processEvents lets the rest of the window catch up.
    lblMessage->repaint();
    QApplication::processEvents();
}
