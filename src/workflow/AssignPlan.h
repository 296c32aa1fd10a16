#pragma once

#include "model/Device.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

class TDmDatabase;

// Where a module keeps its own address, as the catalogue's options say: the command and the
// positions (from 1) of address, mask and gateway among its parameters, and fields set along
// with them (a mode switched to a fixed address, for example).
struct TAddrCommand {
    QString sCmdWord;
    int iIpPos = 0;
    int iMaskPos = 0;    // 0: the command has none
    int iGatewayPos = 0; // 0: the command has none
    QMap<int, QString> Fixed;
    int iParamCount = 0; // the command's parameters in the catalogue
};

// Reads the options addr_cmd, addr_ip_pos, addr_mask_pos, addr_gateway_pos and addr_fixed.
// False with the reason when the catalogue lacks them (older catalogues) or they do not fit
// the command they name.
bool ReadAddrCommand(TDmDatabase* ADb, TAddrCommand& AOut, QString& AsWhy);

// One module and the address it is to get.
struct TAssignItem {
    TDevicePtr Dev;
    QString sMac;
    QString sOldIp;
    QString sNewIp;
};

// The modules in MAC order (a plan made twice gives each module the same address), numbered
// from AsFirst upwards. False with the reason when the numbers run out of the address space.
bool PlanFromFirst(const QList<TDevicePtr>& ADevs, const QString& AsFirst, QList<TAssignItem>& AOut,
                   QString& AsWhy);
// Each module of ADevs that ATable names (MAC in either case or with separators -> address),
// in table order. False with the reason for a MAC that names none of them or a bad address.
bool PlanFromTable(const QList<TDevicePtr>& ADevs, const QList<QPair<QString, QString>>& ATable,
                   QList<TAssignItem>& AOut, QString& AsWhy);
// The plan as a whole: at least one module, each new address a host address of the mask's
// subnet (when a mask is given), none twice, none held by another listed module (AAll), a
// valid mask and a gateway inside the subnet. False with the first fault.
bool CheckPlan(const QList<TAssignItem>& AItems, const TDevices& AAll, const QString& AsMask,
               const QString& AsGateway, QString& AsWhy);

// The field values a module's address command is set to: its own values as just read, with
// address, mask, gateway and the fixed fields replaced (an empty mask or gateway keeps the
// module's). Empty positions are left out.
QMap<int, QString> AddrFields(const TAddrCommand& ACmd, const QString& AsIp, const QString& AsMask,
                              const QString& AsGateway);
