/*
 * Collects the fields of one page hit and converts them to data points on demand. The four texts
 * given to the constructor have no setters; the others start unset or false and are filled in
 * before dataPoints() is called. That call reads the values current at that moment, so a later
 * setter does not alter points already returned.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metrics/CMIPRIDData.h"
#include "metrics/ZORDataPoint.h"

// One page hit of a click-stream event. Reports 13 CLICKSTREAM points; a field never set gives a
// point without a value. Not locked: one thread at a time.
class ZORUsageInfo {
 public:
  using Text = std::optional<std::string>;

  // std::nullopt is accepted for each text and leaves that field unset.
  ZORUsageInfo(Text pageType, Text hitType, Text teamName, Text siteVariant)
      : pageType_(std::move(pageType)),
        hitType_(std::move(hitType)),
        teamName_(std::move(teamName)),
        siteVariant_(std::move(siteVariant)) {}

  // The text getters return references into this object, so they must not outlive it, and they
  // show later changes.
  const Text& pageType() const { return pageType_; }
  const Text& hitType() const { return hitType_; }
  const Text& teamName() const { return teamName_; }
  const Text& siteVariant() const { return siteVariant_; }

  const Text& pageAction() const { return pageAction_; }
  // Passing std::nullopt clears the field again, while an empty string counts as a value. The
  // other text setters behave the same.
  void setPageAction(Text value) { pageAction_ = std::move(value); }
  const Text& subPageType() const { return subPageType_; }
  void setSubPageType(Text value) { subPageType_ = std::move(value); }
  const Text& pageTypeID() const { return pageTypeID_; }
  void setPageTypeID(Text value) { pageTypeID_ = std::move(value); }
  const Text& tabID() const { return tabID_; }
  void setTabID(Text value) { tabID_ = std::move(value); }
  const Text& pageAssemblyType() const { return pageAssemblyType_; }
  void setPageAssemblyType(Text value) { pageAssemblyType_ = std::move(value); }
  bool isPlumeCustomer() const { return plumeCustomer_; }
  void setPlumeCustomer(bool value) { plumeCustomer_ = value; }
  bool isCustomerHit() const { return customerHit_; }
  void setCustomerHit(bool value) { customerHit_ = value; }
  const std::shared_ptr<CMIPRIDData>& pridData() const { return pridData_; }
  // Shares the object instead of copying it, so changes made through another pointer show in the
  // next dataPoints() call. Null is allowed.
  void setPridData(std::shared_ptr<CMIPRIDData> value) { pridData_ = std::move(value); }

  // "page-type", "hitType", "team-name", "site_variant", "page-action", "sub-page-type",
  // "page-type-id", "tab-id", "pageAssemblyType", "is-customer-hit", "is-plume-customer",
  // "groupingPRID", "ProductGlId", in that order.
  std::vector<ZORDataPoint> dataPoints() const;

 private:
  Text pageType_;
  Text hitType_;
  Text teamName_;
  Text siteVariant_;
  Text pageAction_;
  Text subPageType_;
  Text pageTypeID_;
  Text tabID_;
  Text pageAssemblyType_;
  // Both flags start false, so unlike the texts they cannot show whether they were ever set.
  bool plumeCustomer_ = false;
  bool customerHit_ = false;
  std::shared_ptr<CMIPRIDData> pridData_;
};
