// The server's one string cipher, made on first use and kept until the program ends.
#pragma once

class clsSerpent;

clsSerpent &Cipher();
