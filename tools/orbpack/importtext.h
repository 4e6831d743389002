// Texts of outside listings made into the program's texts: white space
// tidied, characters code page 1251 lacks written visibly, programme texts
// joined and categories read from what grabbers write.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class Cp1251Fitter {
public:
    // The text with every run of white space and control characters made
    // one space and both ends trimmed; a character code page 1251 lacks is
    // written as its nearest equivalent ("é" as "e", "ә" as "а") or, when it
    // has none, as "?". Every change is counted for report().
    QString fit(QStringView text);

    // One line on what fit() changed, or empty when it changed nothing.
    QString report() const;

private:
    QString fitComposed(QStringView text);
    void note(QList<QString>& examples, const QString& example);

    int nearCount_ = 0;
    int replacedCount_ = 0;
    QList<QString> nearExamples_;
    QList<QString> replacedExamples_;
};

// A programme's text as the program shows it: the title, the sub-title and
// the description, each after the previous one's full stop ("Новости.
// Итоги дня."). Empty parts are left out.
QString joinProgrammeText(const QString& title, const QString& subTitle, const QString& description);

// The category 1-5 (film, documentary, animated series, series, cartoon) of
// a programme's category names in Russian or English, or 0.
int categoryFromNames(const QStringList& names);

// The category of a Russian listing's title prefix ("Х/ф", "Т/с", "М/ф", ...)
// with the prefix cut from the title, or 0 with the title untouched. The
// program shows the category's own prefix in its place.
int takeTitlePrefixCategory(QString& title);
