#pragma once

#include "settings/Public.h"
#include "transport/LinkSend.h"
#include "transport/Trx.h"
#include "transport/UdpSvr.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <functional>

// Search settings the main window hands to SetTrxParam. The bindings always use the search
// port; _iBindPort is carried along but not read.
struct TrUdpTrxParam {
    QString _sSearchWord;
    quint16 _iSearchPort = DEFAULT_SEARCH_PORT;
    quint16 _iBindPort = DEFAULT_SEARCH_PORT;
    QStringList _ExtraTargets; // see TUdpTrx::SetExtraTargets
    // Not empty: bind these addresses instead of the host's (simulated modules on loopback).
    QStringList _LocalIps;
    // The search word goes to the extra targets only: nothing is broadcast, the bindings take
    // ports of the system's choosing and no socket on 0.0.0.0 waits for broadcast replies.
    bool _bUnicastOnly = false;
};

// The addresses of a target list as typed: separated by commas, semicolons or blanks.
// Entries that are no dotted IPv4 address go to AInvalid.
QStringList SplitSearchTargets(const QString& AsText, QStringList* AInvalid = nullptr);

class QTimer;

// Modules on the LAN: a broadcast search on every local IPv4 address, then each module is
// addressed at the address and port its reply came from, through the socket it arrived on.
// Modules that answer from one address (factory defaults) are each listed by their MAC and
// addressed one at a time by an Ethernet frame to that MAC; replies from the address belong to
// the module addressed last.
class TUdpTrx : public TTrx {
    Q_OBJECT
public:
    explicit TUdpTrx(QObject* AOwner = nullptr);
    ~TUdpTrx() override;

    TUdpSvr* UdpSvr() const { return FUdpSvr; }
    QString sSearchWord() const { return FsSearchWord; }
    // Also renews the search parser.
    void SetsSearchWord(const QString& Value);
    quint16 iSearchPort() const { return FiSearchPort; }
    void setISearchPort(quint16 Value) { FiSearchPort = Value; }
    // Addresses the search word is also sent to, beside the broadcast: modules behind a
    // router (a unicast address or a directed broadcast such as 10.20.0.255).
    void SetExtraTargets(const QStringList& AIps) { FExtraTargets = AIps; }
    QStringList ExtraTargets() const { return FExtraTargets; }
    // Registered devices at most; further search replies are dropped with one warning.
    static constexpr int MAX_DEVICES = 10000;
    // How long after a search a known sender's search reply with a new MAC is another module.
    static constexpr int SEARCH_WINDOW_MS = 10000;
    // One module of a shared address keeps it until its replies are in and the address has
    // been quiet this long, or this long after the last send at most.
    static constexpr int SHARED_QUIET_MS = 50;
    static constexpr int SHARED_HOLD_MS = 1500;

    // How a datagram for a module of a shared address goes out (LinkSendUdp unless a test
    // says otherwise).
    using TLinkSender = std::function<TrLinkOutcome(const TrLinkDatagram&, const QByteArray&)>;
    void SetLinkSender(TLinkSender ASender) { FLinkSender = std::move(ASender); }
    // A datagram for a module of a shared address was not sent for want of root or of the
    // helper; cleared by a search.
    bool LinkPrivilegeMissing() const { return FbLinkPrivilegeMissing; }

    TDevicePtr GetCurrentDev() override;
    void SetCurrentDev(const TDevicePtr& ADev) override;
    TDevices* GetDevices() override { return &FDevices; }
    QString GetDevsCaption() override;
    void SetTrxParam(const void* ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    // Empties the registry and broadcasts the search word on every local address.
    void Search() override;
    TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit) override;

    // Routes a datagram: known sender -> its device's replies, anyone else -> search reply.
    void UdpSvrUDPRead(const QByteArray& AData, const TrBinding& ABinding);

protected:
    void DoSendStr(const TDevicePtr& ADev, const QString& AsStr) override;

private:
    struct TAddressee {
        std::weak_ptr<TDevice> Dev;
        QElapsedTimer Sent;
        QElapsedTimer Heard; // the address's last datagram since Sent
    };
    void RegisterReply(const QString& AsText, const TrBinding& ABinding);
    bool AddresseeDone(const QString& AsKey, const TDevicePtr& ADev) const;
    void SendToShared(const TDevicePtr& ADev, const QByteArray& APayload);
    void NoteShared(const TDevicePtr& ADev);
    void WarnShared();

    TUdpSvr* FUdpSvr;
    TDevicePtr FCurrentDev;
    QString FsSearchWord;
    quint16 FiSearchPort = DEFAULT_SEARCH_PORT;
    QStringList FExtraTargets;
    bool FbFullWarned = false;
    QElapsedTimer FSearchClock;
    TLinkSender FLinkSender;
    bool FbLinkPrivilegeMissing = false;
    QSet<QString> FLinkWarned;              // reasons already in the log since the search
    QHash<QString, TAddressee> FAddressees; // by sender address and port
    QHash<QString, int> FSharedWarned;      // modules named by the last warning, by address
    QSet<QString> FSharedPending;           // addresses whose warning is due
    QTimer* FSharedTimer;
    bool FbUnicastOnly = false;
    bool FbOwnIpSource = false;
};
