// meta module
