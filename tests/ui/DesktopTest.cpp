// The windows as the program composes them: the library window's edits reach the main window's
// selector through the Desktop's wiring alone.
#include "MainWindowFixture.h"
#include "library/RegexLibraryModel.h"
#include "ui/formRegExLibrary.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace
{

using DesktopWindows = MainWindowFixture;

QStringList items(const QComboBox& box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list.append(box.itemText(i));
    return list;
}

QStringList storedDescriptions(Workspace& ws)
{
    QStringList list;
    for (const RegexLibraryEntry& e : ws.library().entries())
        list.append(e.description.value_or(QString()));
    return list;
}

} // namespace

TEST_F(DesktopWindows, TheSelectorFollowsAnEditInTheLibraryWindow)
{
    makeWindow();
    auto* selector = child<QComboBox>("ComboBoxRegex");
    ASSERT_GE(selector->count(), 3);
    selector->setCurrentIndex(2);
    const QString chosen = selector->currentText();

    child<QPushButton>("ButtonEditServices")->click();
    TTFormRegExLibrary& library = desktop->libraryWindow();
    ASSERT_TRUE(library.isVisible());

    // The first entry is renamed so that it sorts last; the chosen entry stays chosen by its name.
    RegexLibraryModel& model = library.model();
    library.NavigatorClick(NavigatorAction::First);
    library.NavigatorClick(NavigatorAction::Edit);
    ASSERT_TRUE(model.setData(model.index(0, 0), QStringLiteral("zzz renamed")));
    library.NavigatorClick(NavigatorAction::Post);
    EXPECT_EQ(items(*selector), storedDescriptions(*ws));
    EXPECT_TRUE(items(*selector).contains("zzz renamed")) << items(*selector).join(" | ").toStdString();
    EXPECT_EQ(selector->currentText(), chosen);
    EXPECT_EQ(child<QLabel>("LabelTotalRegex")->text(), QString::number(selector->count()));

    // Closing the window refills the selector with the first entry chosen.
    EXPECT_TRUE(library.close());
    EXPECT_FALSE(library.isVisible());
    EXPECT_EQ(items(*selector), storedDescriptions(*ws));
    EXPECT_EQ(selector->currentIndex(), 0);
}
