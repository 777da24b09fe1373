// image module
