#pragma once

#include "data/catalogue.h"
#include "data/files.h"
#include "support.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

inline const QString kMark(mirelune::kHeaderMarkLength, u'*');

// The catalogue file made from its decoded lines.
inline QByteArray catalogueBytes(const QStringList& lines)
{
    QByteArray bytes = mirelune::toNarrow(lines.join("\r\n"));
    mirelune::complementBytes(bytes);
    return bytes;
}

struct Message {
    QString prompt;
    int style;
    QString caption;
    bool operator==(const Message&) const = default;
};

// An application folder with a main window over it; message boxes are recorded, not shown.
class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        mirelune::ui::setMessageBoxHandler([this](const QString& p, int s, const QString& c) {
            messages.push_back({p, s, c});
        });
    }
    ~WindowTest() override { mirelune::ui::setMessageBoxHandler({}); }

    void writeCatalogue(const QStringList& lines)
    {
        folder.write("data.hed", catalogueBytes(lines));
    }

    // A new window over the folder, loaded; false when its start-up failed.
    bool start()
    {
        window = std::make_unique<mirelune::ui::MainWindow>(folder.path());
        return window->main_Load();
    }

    // A new window over the catalogue, loaded and shown as the program shows it.
    void startShown(const QStringList& catalogue)
    {
        writeCatalogue(catalogue);
        ASSERT_TRUE(start());
        mirelune::ui::showCentred(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Picks a category as the drop-down does when the user chooses one.
    void chooseCategory(int category)
    {
        window->Combo1->setCurrentIndex(category);
        emit window->Combo1->click();
    }

    static QStringList rows(const mirelune::ui::ListBox* list)
    {
        QStringList texts;
        for (int i = 0; i < list->listCount(); ++i)
            texts.append(list->list(i));
        return texts;
    }

    TempFolder folder;
    std::unique_ptr<mirelune::ui::MainWindow> window;
    std::vector<Message> messages;
};
