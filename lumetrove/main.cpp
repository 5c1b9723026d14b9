/*
 * Sets how freed memory is returned, names the application, then runs the event loop only if the
 * program object starts.
 */
#include "lumetrove/app/ContentView.h"
#include "lumetrove/app/LumetroveApp.h"
#include "lumetrove/platform/Memory.h"

#include <QApplication>

int main(int argc, char** argv)
{
    lumetrove::returnLargeBlocksWhenFreed();
    lumetrove::useFewHeaps();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetrove"));
    QApplication::setOrganizationName(QStringLiteral("Lumetrove"));
    QApplication::setDesktopFileName(QStringLiteral("lumetrove"));
    lumetrove::LumetroveApp lumetrove(QApplication::arguments());
    // A start that fails ends the process with status 0, without entering the event loop.
    if (!lumetrove.start()) {
        return 0;
    }
    return QApplication::exec();
}
