#pragma once

#include <QSettings>
#include <QString>

// One section of "Cfg.ini": a plain settings object that reads and writes its keys.
class TIniSection {
public:
    virtual ~TIniSection() = default;

    // Does nothing when Ini is none.
    void LoadSettings(QSettings* Ini);
    void SaveSettings(QSettings* Ini) const;
    void LoadFromFile(const QString& FileName);
    // False when the file could not be written.
    bool SaveToFile(const QString& FileName) const;

protected:
    virtual QString Section() const = 0;
    // Called inside the section's group.
    virtual void ReadKeys(QSettings& Ini) = 0;
    virtual void WriteKeys(QSettings& Ini) const = 0;
};
