/*
 * Registers three management view classes with the class registry by calling the registration
 * function each one provides.
 */
#include "management/KSManagementClasses.h"

#include "management/KSHealthManagementHomeViewController.h"
#include "management/KSInterventionMethodTableViewCell.h"

void KSRegisterManagementClasses() {
  KSHealthManagementHomeViewController::registerClass();
  KSHealthManagementNavTitleView::registerClass();
  KSInterventionMethodTableViewCell::registerClass();
}
