/*
 * Builds Message-IDs from a checked time, the process id and a random number, and supplies the
 * random bytes that mime.cpp also draws on for its boundaries. The one-argument form reads the
 * clock and hands over to the two-argument form, so both pass the same time check.
 */
#include "message/message_id.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDateTime>

#include <openssl/rand.h>

#include <cmath>
#include <cstring>

namespace tellvane {

QByteArray secure_random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw RuntimeError(
            QString::fromUtf8("Systemowe źródło liczb losowych nie odpowiada. Spróbuj ponownie."));
    return bytes;
}

bool valid_message_time(double seconds) {
    // Written so that NaN fails both comparisons.
    return seconds >= FIRST_MESSAGE_TIME && seconds < END_OF_MESSAGE_TIMES;
}

void check_message_time(double seconds) {
    if (!valid_message_time(seconds))
        throw ValidationError(MESSAGE_TIME_REFUSED);
}

QString new_message_id(const QString& address, double now) {
    // Must come before the cast below: turning NaN or a huge double into qint64 is undefined
    // behaviour.
    check_message_time(now);
    const QByteArray random = secure_random_bytes(sizeof(quint64));
    quint64 number = 0;
    std::memcpy(&number, random.constData(), sizeof number);
    const auto centiseconds = static_cast<qint64>(std::floor(now * 100));
    // Without an '@', lastIndexOf gives -1 and the whole address becomes the domain.
    const QString domain = address.mid(address.lastIndexOf(u'@') + 1);
    return u'<' + QString::number(centiseconds) + u'.' +
           QString::number(QCoreApplication::applicationPid()) + u'.' + QString::number(number) +
           u'@' + domain + u'>';
}

QString new_message_id(const QString& address) {
    return new_message_id(address, QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

}  // namespace tellvane
