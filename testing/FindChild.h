#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace zv::testing {

// The child of that type and object name, or nullptr after failing the test.
template <typename T>
T* FindChild(const QObject& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no child named " << name.toStdString();
    return found;
}

}  // namespace zv::testing
