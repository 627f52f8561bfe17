#pragma once
// Makes the questionnaires' classes known to the nib and storyboard
// readers by name (the pages, the containers, their controls and the input
// classes the storyboards use). Safe to call more than once.
void KSRegisterProfileClasses();
