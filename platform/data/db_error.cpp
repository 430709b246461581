/*
 * Carries a QString message into the framework's exception and throws it.
 */
#include "platform/data/db_error.h"

EDatabaseError::EDatabaseError(const QString& message) : Exception(message.toStdU16String()) {}

void DatabaseError(const QString& message) { throw EDatabaseError(message); }
