// The folder browser "Путь к данным": the file system's folders as a tree,
// each folder read when it is opened and forgotten when it is closed.
#pragma once

#include <QDialog>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

class FolderBrowser : public QDialog {
    Q_OBJECT
public:
    // The root is the file system's unless a test gives another.
    explicit FolderBrowser(QWidget* parent = nullptr, const QString& root = QStringLiteral("/"));

    QTreeWidget* tree() const { return tree_; }
    // The confirmed folder in the stored form: names from the top level
    // down joined with "/", followed by "/*.*".
    QString result() const { return result_; }

    // Inserts a folder under the parent (the top level for none), sorted,
    // shown as having children until it is read.
    QTreeWidgetItem* addFolderItem(const QString& name, QTreeWidgetItem* parent);
    // The item's path followed by "/*.*".
    QString folderPathOf(QTreeWidgetItem* item) const;
    // Adds the folders the pattern's folder holds under the parent; a
    // folder without any loses its expand button. False when an item could
    // not be added.
    bool readFolder(const QString& pattern, QTreeWidgetItem* parent);

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTree();

    QString root_;
    QTreeWidget* tree_ = nullptr;
    QString result_;
};

// Shows the browser modally; true with the chosen folder in path (stored
// form, ending in "/*.*"), false when cancelled (path unchanged).
bool browseFolder(QWidget* owner, QString& path);
