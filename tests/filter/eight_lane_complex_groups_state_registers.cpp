// Gives the shared body ComplexStateForm, set before the include reads it.
#define PILQUAY_EIGHT_LANE_FORM ComplexStateForm
#define PILQUAY_EIGHT_LANE_IN_REGISTERS 1
#include "eight_lane_complex_groups_body.h"
