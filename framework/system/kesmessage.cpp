/*
 * Defines KesMessage's constructor, which sets only the three ints and leaves the texts empty,
 * value 0 and flag false. It then defines the 22 named constants and a list of three of them, and
 * registers the type with Qt's meta-type system under its name during static initialisation.
 */
#include "framework/system/kesmessage.h"

namespace {

// The id is kept only so that this registration runs before main.
[[maybe_unused]] const int s_metaTypeId = qRegisterMetaType<KesMessage>("KesMessage");

} // namespace

KesMessage::KesMessage(int first, int second, int third)
    : first(first)
    , second(second)
    , third(third)
{ }

// Defined in this order in one unit, so the list below sees them constructed.
const KesMessage KES_MESSAGE_01(0, 0, 0);
const KesMessage KES_MESSAGE_02(0, 1, 0);
const KesMessage KES_MESSAGE_03(0, 2, 0);
const KesMessage KES_MESSAGE_04(0, 5, 0);
const KesMessage KES_MESSAGE_05(0, 6, 10);
const KesMessage KES_MESSAGE_06(0, 8, 10);
const KesMessage KES_MESSAGE_07(0, 9, 10);
const KesMessage KES_MESSAGE_08(1, 1, 10);
const KesMessage KES_MESSAGE_09(2, 1, 0);
const KesMessage KES_MESSAGE_10(2, 14, 0);
const KesMessage KES_MESSAGE_11(5, 0, -1);
const KesMessage KES_MESSAGE_12(5, 1, -1);
const KesMessage KES_MESSAGE_13(5, 2, -1);
const KesMessage KES_MESSAGE_14(6, 1, 20);
const KesMessage KES_MESSAGE_15(6, 2, 20);
const KesMessage KES_MESSAGE_16(6, 3, 20);
const KesMessage KES_MESSAGE_17(6, 4, 20);
const KesMessage KES_MESSAGE_18(6, 5, 20);
const KesMessage KES_MESSAGE_19(6, 6, 20);
const KesMessage KES_MESSAGE_20(6, 8, 0);
const KesMessage KES_MESSAGE_21(8, 1, 0);
const KesMessage KES_MESSAGE_22(8, 2, 0);

// Holds copies of constants 05, 08 and 20, in that order.
const QList<KesMessage> KES_MESSAGE_LIST { KES_MESSAGE_05, KES_MESSAGE_08, KES_MESSAGE_20 };

#include "moc_kesmessage.cpp"
