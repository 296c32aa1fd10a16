/*
 * Reads where a module keeps its address and builds and checks plans of new addresses.
 * ReadAddrCommand turns the addr_* catalogue options into a TAddrCommand, checked against the
 * named command's parameter count. PlanFromFirst and PlanFromTable produce TAssignItem lists.
 * CheckPlan validates a plan against the mask, the gateway and the other known modules, and
 * AddrFields merges the fixed fields with the new address, mask and gateway for the set. Addresses
 * are compared as text, and range checks use 32-bit integers from QHostAddress.
 */
#include "workflow/AssignPlan.h"

#include "catalogue/DmDatabase.h"
#include "util/ProFun.h"

#include <QHostAddress>
#include <QSet>

#include <algorithm>

namespace {
const char* const OPT_CMD = "addr_cmd";
const char* const OPT_IP = "addr_ip_pos";
const char* const OPT_MASK = "addr_mask_pos";
const char* const OPT_GATEWAY = "addr_gateway_pos";
const char* const OPT_FIXED = "addr_fixed";

// QHostAddress yields 0 for text that is not IPv4, so callers check IsIpStr first where it
// matters.
quint32 V4(const QString& AsIp) {
    return QHostAddress(AsIp).toIPv4Address();
}

QString V4Text(quint32 AiAddr) {
    return QHostAddress(AiAddr).toString();
}

// A contiguous mask of 1 to 30 bits (a /31 or /32 has no host addresses to hand out).
bool MaskOk(const QString& AsMask, quint32& AOut) {
    if (!IsIpStr(AsMask))
        return false;
    AOut = V4(AsMask);
    const quint32 hosts = ~AOut;
    return AOut != 0 && (hosts & (hosts + 1)) == 0 && hosts >= 3;
}

// A missing or blank option gives 0 and succeeds only when the option is optional; otherwise the
// text must be an integer of at least 1, so "0" or "x" fails and is quoted in the reason.
bool Position(TDmDatabase* ADb, const char* AsKey, bool AbNeeded, int& AOut, QString& AsWhy) {
    QString text;
    if (!ADb->QueryOptKeyExist(QString::fromLatin1(AsKey), text) || text.trimmed().isEmpty()) {
        AOut = 0;
        if (AbNeeded)
            AsWhy = QStringLiteral("the option %1 is missing").arg(QLatin1String(AsKey));
        return !AbNeeded;
    }
    bool ok = false;
    AOut = text.trimmed().toInt(&ok);
    if (!ok || AOut < 1) {
        AsWhy =
            QStringLiteral("the option %1 is \"%2\", not a position from 1").arg(QLatin1String(AsKey), text);
        return false;
    }
    return true;
}

bool ReadAddrOptions(TDmDatabase* ADb, TAddrCommand& AOut, QString& AsWhy) {
    // The output is reset first, so a failure leaves no half-filled command behind.
    AOut = TAddrCommand();
    if (!ADb) {
        AsWhy = QStringLiteral("no catalogue");
        return false;
    }
    QString word;
    if (!ADb->QueryOptKeyExist(QString::fromLatin1(OPT_CMD), word) || word.trimmed().isEmpty()) {
        AsWhy = QStringLiteral("the catalogue %1 does not say which command holds a module's address")
                    .arg(ADb->DbFile());
        return false;
    }
    AOut.sCmdWord = word.trimmed();
    // The address position is required; mask and gateway are optional, with 0 meaning the command
    // has none.
    if (!Position(ADb, OPT_IP, true, AOut.iIpPos, AsWhy) ||
        !Position(ADb, OPT_MASK, false, AOut.iMaskPos, AsWhy) ||
        !Position(ADb, OPT_GATEWAY, false, AOut.iGatewayPos, AsWhy))
        return false;
    QString fixed;
    // addr_fixed holds comma-separated position=value pairs, e.g. "4=1,6=0" gives Fixed {4:"1",
    // 6:"0"}. A part without '=', with '=' first, or with a position below 1 fails; a repeated
    // position keeps the later value.
    if (ADb->QueryOptKeyExist(QString::fromLatin1(OPT_FIXED), fixed))
        for (const QString& part : fixed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            bool ok = false;
            const int pos = eq > 0 ? part.left(eq).trimmed().toInt(&ok) : 0;
            if (!ok || pos < 1) {
                AsWhy = QStringLiteral("the option addr_fixed holds \"%1\", not position=value").arg(part);
                return false;
            }
            AOut.Fixed.insert(pos, part.mid(eq + 1).trimmed());
        }
    TOrders all;
    ADb->DefQueryOrders(all);
    // The word must name a query command of the catalogue, and the command's own word then
    // replaces the option's text.
    const std::shared_ptr<TQueryOrder> cmd = all.FindQueryCmd(AOut.sCmdWord);
    if (!cmd) {
        AsWhy = QStringLiteral("the option addr_cmd names %1, which is no command of the catalogue")
                    .arg(AOut.sCmdWord);
        return false;
    }
    AOut.sCmdWord = cmd->sCmdWord();
    AOut.iParamCount = cmd->Params().Count();
    // Every named position, fixed ones included, must lie within the command's parameters;
    // position 7 on a command of 6 parameters fails.
    int highest = std::max({AOut.iIpPos, AOut.iMaskPos, AOut.iGatewayPos});
    for (auto it = AOut.Fixed.cbegin(); it != AOut.Fixed.cend(); ++it)
        highest = std::max(highest, it.key());
    if (highest > AOut.iParamCount) {
        AsWhy = QStringLiteral("the address options name parameter %1 of %2, which has %3")
                    .arg(highest)
                    .arg(AOut.sCmdWord)
                    .arg(AOut.iParamCount);
        return false;
    }
    return true;
}
} // namespace

bool ReadAddrCommand(TDmDatabase* ADb, TAddrCommand& AOut, QString& AsWhy) {
    if (ReadAddrOptions(ADb, AOut, AsWhy))
        return true;
    // Whatever the failure, the reason is extended with the options that name the address command.
    AsWhy +=
        QStringLiteral("; a catalogue names its modules' address command with the options addr_cmd and "
                       "addr_ip_pos (addr_mask_pos, addr_gateway_pos and addr_fixed where the command has "
                       "them)");
    return false;
}

bool PlanFromFirst(const QList<TDevicePtr>& ADevs, const QString& AsFirst, QList<TAssignItem>& AOut,
                   QString& AsWhy) {
    AOut.clear();
    if (!IsIpStr(AsFirst)) {
        AsWhy = QStringLiteral("\"%1\" is no IPv4 address").arg(AsFirst);
        return false;
    }
    QList<TDevicePtr> devs;
    // Null devices are dropped before numbering.
    for (const TDevicePtr& d : ADevs)
        if (d)
            devs << d;
    // Sorting by upper-cased MAC makes the numbering independent of the order given; stable_sort
    // keeps equal MACs in their input order.
    std::stable_sort(devs.begin(), devs.end(), [](const TDevicePtr& A, const TDevicePtr& B) {
        return A->DsMac().toUpper() < B->DsMac().toUpper();
    });
    const quint64 first = V4(AsFirst);
    if (first + quint64(devs.size()) > 0xFFFFFFFFull) {
        AsWhy = QStringLiteral("%1 addresses from %2 run past 255.255.255.255").arg(devs.size()).arg(AsFirst);
        return false;
    }
    for (int i = 0; i < devs.size(); ++i)
        AOut.append({devs[i], devs[i]->DsMac(), devs[i]->BindPeerIP(), V4Text(quint32(first + quint64(i)))});
    return true;
}

bool PlanFromTable(const QList<TDevicePtr>& ADevs, const QList<QPair<QString, QString>>& ATable,
                   QList<TAssignItem>& AOut, QString& AsWhy) {
    AOut.clear();
    // Table rows are taken in order, stopping at the first bad MAC, bad address or MAC not among
    // ADevs; a MAC listed twice gives two items, which CheckPlan then refuses.
    for (const auto& [macText, ip] : ATable) {
        const QString mac = NormalizeMac(macText);
        if (mac.isEmpty()) {
            AsWhy = QStringLiteral("\"%1\" is not 12 hexadecimal digits").arg(macText);
            return false;
        }
        if (!IsIpStr(ip.trimmed())) {
            AsWhy = QStringLiteral("%1: \"%2\" is no IPv4 address").arg(mac, ip);
            return false;
        }
        const auto it = std::find_if(ADevs.begin(), ADevs.end(), [&mac](const TDevicePtr& D) {
            return D && D->DsMac().toUpper() == mac;
        });
        if (it == ADevs.end()) {
            AsWhy = QStringLiteral("no module with MAC %1 is among those chosen").arg(mac);
            return false;
        }
        // Round-tripping through V4 rewrites the address in QHostAddress's text form, so equal
        // addresses compare equal as strings in CheckPlan.
        AOut.append({*it, (*it)->DsMac(), (*it)->BindPeerIP(), V4Text(V4(ip.trimmed()))});
    }
    return true;
}

bool CheckPlan(const QList<TAssignItem>& AItems, const TDevices& AAll, const QString& AsMask,
               const QString& AsGateway, QString& AsWhy) {
    if (AItems.isEmpty()) {
        AsWhy = QStringLiteral("no module to give an address");
        return false;
    }
    quint32 mask = 0;
    // An empty mask leaves mask at 0, which skips every subnet check below.
    if (!AsMask.isEmpty() && !MaskOk(AsMask, mask)) {
        AsWhy = QStringLiteral("\"%1\" is no subnet mask with room for hosts").arg(AsMask);
        return false;
    }
    QSet<QString> planned, macs;
    for (const TAssignItem& it : AItems)
        planned.insert(it.sNewIp);
    // Two items with the same new address make the set smaller than the list.
    if (planned.size() != AItems.size()) {
        AsWhy = QStringLiteral("an address is planned for two modules");
        return false;
    }
    // The subnet is taken from the first item, and every other item must share it.
    const quint32 net = mask ? V4(AItems.first().sNewIp) & mask : 0;
    for (const TAssignItem& it : AItems) {
        const QString mac = it.sMac.toUpper();
        if (macs.contains(mac)) {
            AsWhy = QStringLiteral("the module %1 is planned twice").arg(it.sMac);
            return false;
        }
        macs.insert(mac);
        const quint32 a = V4(it.sNewIp);
        const quint32 top = a >> 24;
        // A first octet of 0, 127 (loopback) or 224 and above (multicast and reserved) is refused.
        if (top == 0 || top == 127 || top >= 224) {
            AsWhy = QStringLiteral("%1 is no address for a module").arg(it.sNewIp);
            return false;
        }
        if (mask && ((a & mask) != net || (a & ~mask) == 0 || (a & ~mask) == ~mask)) {
            AsWhy = QStringLiteral("%1 is no host address of %2/%3").arg(it.sNewIp, V4Text(net), AsMask);
            return false;
        }
    }
    // An address another module answers from: they would share it then.
    for (const TDevicePtr& d : AAll) {
        // Modules in the plan are skipped, since they give up their current address.
        if (macs.contains(d->DsMac().toUpper()))
            continue;
        if (planned.contains(d->BindPeerIP()) || planned.contains(d->DsIp())) {
            AsWhy = QStringLiteral("%1 is the address of the module %2")
                        .arg(planned.contains(d->BindPeerIP()) ? d->BindPeerIP() : d->DsIp(), d->DsMac());
            return false;
        }
    }
    if (!AsGateway.isEmpty()) {
        if (!IsIpStr(AsGateway)) {
            AsWhy = QStringLiteral("\"%1\" is no IPv4 address").arg(AsGateway);
            return false;
        }
        // The gateway may not be a planned address, and with a mask it must lie in the subnet;
        // without a mask only the first rule holds.
        if (planned.contains(AsGateway) || (mask && (V4(AsGateway) & mask) != net)) {
            AsWhy = QStringLiteral("the gateway %1 is no other host of the modules' subnet").arg(AsGateway);
            return false;
        }
    }
    return true;
}

QMap<int, QString> AddrFields(const TAddrCommand& ACmd, const QString& AsIp, const QString& AsMask,
                              const QString& AsGateway) {
    // The fixed fields come first, and address, mask and gateway overwrite any value at the same
    // position. Mask and gateway are added only when the command has a position for them and a
    // value was given.
    QMap<int, QString> out = ACmd.Fixed;
    out.insert(ACmd.iIpPos, AsIp);
    if (ACmd.iMaskPos && !AsMask.isEmpty())
        out.insert(ACmd.iMaskPos, AsMask);
    if (ACmd.iGatewayPos && !AsGateway.isEmpty())
        out.insert(ACmd.iGatewayPos, AsGateway);
    return out;
}
