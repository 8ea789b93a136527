/*
 * Declares KesMessage as a gadget value type with three ints set by its constructor and further
 * text, number and flag fields. It makes the type usable in QVariant and exports the constants and
 * the list that kesmessage.cpp defines.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// A plain message value; the framework carries it and its constants for other
// programs of the installation.
struct KesMessage
{
    Q_GADGET

public:
    // With the defaults, KesMessage() has first -1, second 0 and third 20.
    KesMessage(int first = -1, int second = 0, int third = 20);

    int first;
    int second;
    int third;
    // Not set by the constructor: both texts start empty, value at 0, flag false.
    QString firstText;
    QString secondText;
    qint64 value = 0;
    bool flag = false;
};

Q_DECLARE_METATYPE(KesMessage)

extern const KesMessage KES_MESSAGE_01;
extern const KesMessage KES_MESSAGE_02;
extern const KesMessage KES_MESSAGE_03;
extern const KesMessage KES_MESSAGE_04;
extern const KesMessage KES_MESSAGE_05;
extern const KesMessage KES_MESSAGE_06;
extern const KesMessage KES_MESSAGE_07;
extern const KesMessage KES_MESSAGE_08;
extern const KesMessage KES_MESSAGE_09;
extern const KesMessage KES_MESSAGE_10;
extern const KesMessage KES_MESSAGE_11;
extern const KesMessage KES_MESSAGE_12;
extern const KesMessage KES_MESSAGE_13;
extern const KesMessage KES_MESSAGE_14;
extern const KesMessage KES_MESSAGE_15;
extern const KesMessage KES_MESSAGE_16;
extern const KesMessage KES_MESSAGE_17;
extern const KesMessage KES_MESSAGE_18;
extern const KesMessage KES_MESSAGE_19;
extern const KesMessage KES_MESSAGE_20;
extern const KesMessage KES_MESSAGE_21;
extern const KesMessage KES_MESSAGE_22;

extern const QList<KesMessage> KES_MESSAGE_LIST;
