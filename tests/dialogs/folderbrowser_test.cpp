#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/folderbrowser.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList texts(QTreeWidgetItem* parent, QTreeWidget* tree)
{
    QStringList names;
    int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i)
        names << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
    return names;
}

// Returns the first item at that level whose first column equals name, or null when there is none.
QTreeWidgetItem* find(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& name)
{
    int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
        if (item->text(0) == name)
            return item;
    }
    return nullptr;
}

// The ShowIndicator policy gives the expand button even when an item has no children, which is how
// unread folders keep it.
bool hasButton(QTreeWidgetItem* item)
{
    return item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

class Browser : public ::testing::Test {
protected:
    // mkpath makes the intermediate folders too, so c, Zeta and Zeta/inner exist as well; the two
    // files are there to show that files never appear.
    Browser()
    {
        root_ = home_.file(QStringLiteral("root"));
        for (const char* folder : {"b", "A", "c/d", ".hidden", "Zeta/inner/deep"})
            QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(folder));
        writeWholeFile(root_ + QStringLiteral("/file.txt"), "x");
        writeWholeFile(root_ + QStringLiteral("/c/d.txt"), "x");
    }
    ScratchHome home_;
    QString root_;
};

TEST_F(Browser, ShowsOnlyFoldersSortedEachReadWhenOpened)
{
    FolderBrowser browser(nullptr, root_);
    browser.show();
    QTreeWidget* tree = browser.tree();
    // A leading dot sorts first and case is ignored, so .hidden precedes A, and b precedes c.
    EXPECT_EQ(texts(nullptr, tree).join(u' '), QStringLiteral(".hidden A b c Zeta")) << "sorted, hidden ones too";
    QTreeWidgetItem* c = find(nullptr, tree, QStringLiteral("c"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(hasButton(c)) << "unread folders show an expand button";
    EXPECT_EQ(c->childCount(), 0) << "read only when opened";

    tree->expandItem(c);
    EXPECT_EQ(texts(c, tree), QStringList{QStringLiteral("d")}) << "files never show";
    QTreeWidgetItem* d = c->child(0);
    EXPECT_TRUE(hasButton(d));
    tree->expandItem(d);
    EXPECT_FALSE(hasButton(d)) << "no subfolders: the button goes";

    // Closed, the children are forgotten; opened again, new folders show.
    tree->collapseItem(c);
    EXPECT_EQ(c->childCount(), 0);
    QDir().mkpath(root_ + QStringLiteral("/c/e"));
    tree->expandItem(c);
    EXPECT_EQ(texts(c, tree).join(u' '), QStringLiteral("d e"));
}

TEST_F(Browser, OkGivesTheFolderInTheStoredForm)
{
    FolderBrowser browser(nullptr, root_);
    browser.show();
    QTreeWidget* tree = browser.tree();
    auto* softKeys = browser.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));

    // Nothing chosen: the browser stays open.
    softKeys->press(kCommandOk);
    EXPECT_TRUE(browser.isVisible());
    EXPECT_TRUE(browser.result().isEmpty());

    QTreeWidgetItem* zeta = find(nullptr, tree, QStringLiteral("Zeta"));
    tree->expandItem(zeta);
    QTreeWidgetItem* inner = zeta->child(0);
    tree->expandItem(inner);
    tree->setCurrentItem(inner->child(0));
    EXPECT_EQ(browser.folderPathOf(inner->child(0)), QStringLiteral("Zeta/inner/deep/*.*"));
    softKeys->press(kCommandOk);
    EXPECT_FALSE(browser.isVisible());
    EXPECT_EQ(browser.result(), QStringLiteral("Zeta/inner/deep/*.*"));

    FolderBrowser top(nullptr, root_);
    top.show();
    top.tree()->setCurrentItem(find(nullptr, top.tree(), QStringLiteral("A")));
    top.accept();
    EXPECT_EQ(top.result(), QStringLiteral("A/*.*"));

    // By keys alone: arrows walk the tree, Enter chooses the folder.
    FolderBrowser keyed(nullptr, root_);
    keyed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyed));
    // The tree needs focus so the key clicks reach it; Down moves from the first top-level folder
    // to the second, whose path Enter must return.
    keyed.tree()->setFocus();
    keyed.tree()->setCurrentItem(keyed.tree()->topLevelItem(0));
    QTest::keyClick(keyed.tree(), Qt::Key_Down);
    const QString second = keyed.folderPathOf(keyed.tree()->currentItem());
    QTest::keyClick(keyed.tree(), Qt::Key_Return);
    EXPECT_FALSE(keyed.isVisible());
    EXPECT_EQ(keyed.result(), second);
    FolderBrowser escaped(nullptr, root_);
    escaped.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&escaped));
    escaped.tree()->setFocus();
    QTest::keyClick(escaped.tree(), Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_EQ(escaped.result(), QString());

    // Cancel gives an empty result even though a folder is current.
    FolderBrowser cancelled(nullptr, root_);
    cancelled.show();
    cancelled.tree()->setCurrentItem(cancelled.tree()->topLevelItem(0));
    cancelled.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"))->press(kCommandCancel);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.result(), QString());
}

TEST_F(Browser, TheRealFileSystemLeadsToAnyFolder)
{
    // With no root the browser starts at /, so every top-level name must be a folder there.
    FolderBrowser browser;
    browser.show();
    QTreeWidget* tree = browser.tree();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    for (const QString& name : texts(nullptr, tree))
        EXPECT_TRUE(QFileInfo(QStringLiteral("/") + name).isDir()) << name.toStdString();

    // Down the tree to the scratch folder, one folder at a time.
    QString target = QFileInfo(root_ + QStringLiteral("/c/d")).canonicalFilePath();
    QTreeWidgetItem* at = nullptr;
    // The canonical path resolves links in the scratch location, so its parts are real folder
    // names under /. A folder's children exist only after it is expanded, so each level is opened
    // before the next name is looked up.
    for (const QString& name : target.split(u'/', Qt::SkipEmptyParts)) {
        if (at)
            tree->expandItem(at);
        at = find(at, tree, name);
        ASSERT_TRUE(at) << name.toStdString();
    }
    tree->setCurrentItem(at);
    browser.accept();
    // The result has no leading slash, so one is added before comparing it with the absolute path.
    EXPECT_EQ(QStringLiteral("/") + browser.result(), target + QStringLiteral("/*.*"));
}

TEST_F(Browser, UnreadableFolderKeepsItsButtonAndGetsNothing)
{
    // Root reads folders whatever their permission bits, so the test could not hold there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions don't bind root";
    QString locked = root_ + QStringLiteral("/b");
    QDir().mkpath(locked + QStringLiteral("/inside"));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // With mode 0 on b, expanding it yields no children, yet the button stays. The mode is set
    // back to 0700 at the end so the folder is readable again afterwards.
    FolderBrowser browser(nullptr, root_);
    browser.show();
    QTreeWidgetItem* b = find(nullptr, browser.tree(), QStringLiteral("b"));
    browser.tree()->expandItem(b);
    EXPECT_EQ(b->childCount(), 0);
    EXPECT_TRUE(hasButton(b));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST_F(Browser, TreeAndHeadingSitInTheirPlacesAtBothScales)
{
    const int oldScale = uiScale();
    QDir().mkpath(artifactsFolder());
    for (int s : {1, 2}) {
        setUiScale(s);
        FolderBrowser browser(nullptr, root_);
        browser.show();
        browser.tree()->expandItem(find(nullptr, browser.tree(), QStringLiteral("Zeta")));
        browser.tree()->setCurrentItem(find(nullptr, browser.tree(), QStringLiteral("c")));
        QApplication::processEvents();
        QRect client = shellDialogClientRect(&browser);
        QRect tree = browser.tree()->geometry();
        // Margins scale with s: the tree sits 10·s from the left, from the right and from the
        // client bottom, and 20·s from the top.
        EXPECT_EQ(tree.left(), 10 * s);
        EXPECT_EQ(tree.top(), 20 * s);
        EXPECT_EQ(browser.width() - 1 - tree.right(), 10 * s);
        EXPECT_EQ(client.bottom() - tree.bottom(), 10 * s);
        QImage image = browser.grab().toImage();
        image.save((artifactsFolder() + QStringLiteral("/folderbrowser-s%1.png")).arg(s));
        // Counts strongly blue pixels above the tree and within its width; more than ten means the
        // heading was painted there.
        int blue = 0;
        for (int y = 0; y < tree.top(); ++y)
            for (int x = tree.left(); x < tree.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                blue += c.blue() > 150 && c.red() < 120;
            }
        EXPECT_GT(blue, 10) << "the heading above the tree";
    }
    // The scale is put back so later tests see the one they started with.
    setUiScale(oldScale);
}

}  // namespace
