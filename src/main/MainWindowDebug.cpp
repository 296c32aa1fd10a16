// The "UI debug" button of the main window.
#include "main/FrmView.h"
#include "main/MainWindow.h"

void TfrmMain::dxBarLargeButtonUiDebugClick() {
    TfrmView::ShowFrmView(this);
}
