/*
 * Answers the promotion calls with fixed results: the subclass's base height, and false for the
 * timers.
 */
#include "game/social/home/XRPromoLayer.h"

float XRPromoLayer::setPromotionsTopBottom(const Value&, const Value&) { return baseHeight(); }

bool XRPromoLayer::promoTimerSetFormattedString(KTTimer*, KTLabel*, double, double) { return false; }

bool XRPromoLayer::promoTimerFinishedCounting(KTTimer*, KTLabel*) { return false; }
