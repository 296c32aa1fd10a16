#pragma once

#include "transport/CommCtrl.h"
#include "transport/Trx.h"

// One module on a serial port. The registry holds a single, selected device for it from
// creation on; there is no search.
class TUartTrx : public TTrx {
    Q_OBJECT
public:
    // Pause after every successful write, so the module can answer before the next text.
    static constexpr int WRITE_PAUSE_MS = 200;

    explicit TUartTrx(QObject* AOwner = nullptr);
    ~TUartTrx() override;

    TCommCtrl* Comm() const { return FComm; }

    TDevicePtr GetCurrentDev() override;
    void SetCurrentDev(const TDevicePtr& ADev) override;
    TDevices* GetDevices() override { return &FDevices; }
    QString GetDevsCaption() override;
    void SetTrxParam(const void* ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override;
    TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit) override;
    // A serial port never reports new devices.
    void RegisterOnNewDev(TNewDevEvent ANewDev) override;

    void CommRcvData(QObject* Sender, const QByteArray& ABuffer);

protected:
    // Writes the text in the local 8-bit encoding; ADev is not used and may be none.
    void DoSendStr(const TDevicePtr& ADev, const QString& AsStr) override;

private:
    TCommCtrl* FComm;
};
