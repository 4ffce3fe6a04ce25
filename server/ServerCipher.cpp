/*
 * Hands every caller a reference to the same function-local clsSerpent.
 */
#include "ServerCipher.h"

#include "clsSerpent.h"

clsSerpent &Cipher()
{
    static clsSerpent cipher;
    return cipher;
}
