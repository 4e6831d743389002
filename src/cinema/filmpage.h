// The film page: a full-screen modal page of one film's details (title,
// country, genre, length, year, cast and description) as HTML, read-only.
#pragma once

#include "cinema/cinemarecords.h"

#include <QString>

class QDialog;
class QWidget;

// The page text of the film: the fixed template with the film's texts.
QString filmPageText(const Film& film);

// The page's dialog with the film's page in its viewer, not shown yet; the
// caller owns it.
QDialog* makeFilmPage(QWidget* owner, const Film& film);

// Shows the page modally over the owner; 1 when closed with "OK".
int filmPage(QWidget* owner, const Film& film);
