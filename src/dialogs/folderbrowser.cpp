/*
 * Shows a modal tree of the folders under root_. Each item's subfolders are read with opendir and
 * readdir only when the item is expanded, and deleted when it collapses. readFolder turns a stored
 * pattern into a path with folderOfPattern, keeps the entries isFolder accepts and inserts them in
 * sorted order through addFolderItem. folderPathOf rebuilds the pattern from an item's chain of
 * names, and accept stores it in result_ for browseFolder.
 */
#include "dialogs/folderbrowser.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTreeWidget>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr int kTreeId = 11022;
constexpr Colour kHeadingColour = 14062129;
const QString kAllFiles = QStringLiteral("/*.*");

// The folder a pattern names: the pattern without its "/*.*".
QString folderOfPattern(const QString& root, const QString& pattern)
{
    QString relative = pattern.endsWith(kAllFiles) ? pattern.chopped(kAllFiles.size()) : pattern;
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QString base = root.endsWith(u'/') ? root : root + u'/';
    return base + relative;
}

bool isFolder(const QString& folder, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    // Only unknown types and links fall through to stat, which follows a link; every other entry
    // type is never a folder.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    // Links to folders count as folders.
    struct stat info;
    QByteArray path = QFile::encodeName(folder + QString::fromLocal8Bit(entry->d_name));
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FolderBrowser::FolderBrowser(QWidget* parent, const QString& root) : QDialog(parent), root_(root)
{
    setWindowTitle(QStringLiteral("Путь к данным"));
    initShellDialog(this, kMenuOkCancel, 0x65);
    setPaintedText(this, kHeadingKey, windowTitle(), {}, QAccessible::Heading);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("folderTree"));
    tree_->setProperty("controlId", kTreeId);
    tree_->setAccessibleName(QStringLiteral("Папки"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setFrameShape(QFrame::Box);
    makeWindowFont(tree_, 8, 400, false, true);
    tree_->setIndentation(12 * uiScale());
    // Expansion reads the folder afresh each time, since collapsing deleted the children.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setData(0, Qt::UserRole, 1);  // the image index; there are no images
        readFolder(folderPathOf(item), item);
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        item->setData(0, Qt::UserRole, 0);
        // Read again at the next expansion, so new folders show.
        qDeleteAll(item->takeChildren());
    });
    placeTree();
    tree_->show();
    readFolder(kAllFiles, nullptr);
}

void FolderBrowser::placeTree()
{
    const int s = uiScale();
    QRect area = shellDialogClientRect(this);
    // The tree fills the client area less 10 units on each side, plus 10 more at the top for the
    // heading that paintEvent draws above it.
    area.setTop(0);
    area.adjust(10 * s, 10 * s, -10 * s, -10 * s);
    area.setTop(area.top() + 10 * s);
    tree_->setGeometry(area);
}

void FolderBrowser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeTree();
}

void FolderBrowser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QFont font = makeWindowFont(this, 8, 700, false, false);
    p.setFont(font);
    p.setPen(toQColor(kHeadingColour));
    QRect band(tree_->x(), 0, tree_->width(), tree_->y());
    p.drawText(band, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Путь к данным"));
}

QTreeWidgetItem* FolderBrowser::addFolderItem(const QString& name, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    // Every new item shows an expand button until readFolder finds that it has no subfolders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    int count = parent ? parent->childCount() : tree_->topLevelItemCount();
    int at = 0;
    while (at < count) {
        QTreeWidgetItem* other = parent ? parent->child(at) : tree_->topLevelItem(at);
        // Names are compared case-insensitively, and names that differ only in case are ordered
        // case-sensitively. Inserting "b" among "a", "B", "c" passes "B", since "B" is not greater
        // than "b", and stops before "c".
        int order = QString::compare(other->text(0), name, Qt::CaseInsensitive);
        if (order > 0 || (order == 0 && other->text(0) > name))
            break;
        ++at;
    }
    if (parent)
        parent->insertChild(at, item);
    else
        tree_->insertTopLevelItem(at, item);
    return item;
}

QString FolderBrowser::folderPathOf(QTreeWidgetItem* item) const
{
    QStringList names;
    for (QTreeWidgetItem* at = item; at; at = at->parent())
        names.prepend(at->text(0));
    return names.join(u'/') + kAllFiles;
}

bool FolderBrowser::readFolder(const QString& pattern, QTreeWidgetItem* parent)
{
    // The wait cursor stays up for the whole read and is restored on every way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString folder = folderOfPattern(root_, pattern);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    bool result = true;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that can't be read keeps its expand button and gets nothing.
    if (dir) {
        int added = 0;
        while (const dirent* entry = ::readdir(dir)) {
            QString name = QFile::decodeName(entry->d_name);
            if (name == u"." || name == u"..")
                continue;
            if (!isFolder(folder, entry))
                continue;
            if (!addFolderItem(name, parent)) {
                result = false;
                break;
            }
            ++added;
        }
        ::closedir(dir);
        // Only a read that succeeded and found no subfolders hides the button; the top level has
        // no item to change.
        if (result && added == 0 && parent)
            parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
    QApplication::restoreOverrideCursor();
    return result;
}

void FolderBrowser::accept()
{
    QTreeWidgetItem* item = tree_->currentItem();
    // The item must be both current and selected, since an item can stay current after the
    // selection is cleared.
    if (!item || !item->isSelected() || item->text(0).isEmpty())
        return;  // nothing chosen: the browser stays open
    result_ = folderPathOf(item);
    QDialog::accept();
}

bool browseFolder(QWidget* owner, QString& path)
{
    FolderBrowser browser(owner);
    if (browser.exec() != QDialog::Accepted)
        return false;
    path = browser.result();
    return true;
}
