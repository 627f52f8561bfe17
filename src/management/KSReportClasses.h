#pragma once
// Makes the report screens and the views their nibs name known to the nib
// and storyboard readers by name. Safe to call more than once.
void KSRegisterReportClasses();
