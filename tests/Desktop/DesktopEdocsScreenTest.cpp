// The upload window: the run starts from its timer inside the modal loop,
// shows the DMS name and each group, and closes the window itself; the
// desktop's couplings show it.
#include <gtest/gtest.h>

#include <QLabel>

#include "Data/SessionTestDb.h"
#include "FakeEDocs.h"
#include "uDataCouplings.h"
#include "uEdocsScreen.h"

namespace {

TEST(DesktopEdocsScreen, TheRunClosesTheWindowAndEndsTheCall) {
    SessionTestDb db;
    db.Open(TestBackend::Sqlite, "edocsscreen");
    TFakeHttpPeer peer;
    TFakeEDocs edocs(peer);
    db.SetInstelling("edocs_server_adres", edocs.Url());
    TfrmEDocsScreen form;
    frmEDocsScreen = &form;
    SetDataCouplings(std::make_shared<TDesktopDataCouplings>());
    // Subject 10 has no files: the run goes through every group at once.
    DataCouplings()->MoveAllToDms(10);
    SetDataCouplings(nullptr);
    frmEDocsScreen = nullptr;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle().toStdString(), "eDocs");
    EXPECT_EQ(form.pnlMain->text().toStdString(), "Communiceren met eDocs (Documenten)");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(edocs.Registraties().empty());
}

}  // namespace
