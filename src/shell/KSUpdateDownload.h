#pragma once
// Opening the newer version's download address. The address comes from the
// server's reply and is handed to the desktop, so only a web address on the
// service's own host is opened. True when it was opened.
bool KSOpenUpdateDownloadAddress();
