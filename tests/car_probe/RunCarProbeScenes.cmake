# car_probe's driving scenes with the box car, each read at one row (time, x, y, z, vx, vy, vz,
# wx, wy, wz, ...): full throttle reaches 100 km/h within 8 s; full braking from 100 km/h stops
# within 30 to 60 m and stays stopped; the 60 km/h circle turns steadily without spinning; grass
# accelerates, slower than asphalt; the brake holds the car on the slope; on the grip set the car
# holds a tighter circle at 60 km/h.
cmake_policy(SET CMP0054 NEW)

function(probe_row scene time out)
  execute_process(COMMAND ${PROBE} boxcar ${scene} --seconds 9 --workers 1 --data ${DATA} ${ARGN}
                  OUTPUT_VARIABLE csv RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "car_probe ${scene} ended with ${code}")
  endif()
  if(csv MATCHES "nan|inf")
    message(FATAL_ERROR "car_probe ${scene} printed a value that is not finite")
  endif()
  string(REGEX MATCH "\n${time},[^\n]*" row "${csv}")
  if(row STREQUAL "")
    message(FATAL_ERROR "car_probe ${scene} printed no row at ${time} s")
  endif()
  string(STRIP "${row}" row)
  message(STATUS "car_probe ${scene} at ${time} s: ${row}")
  string(REPLACE "," ";" fields "${row}")
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

function(magnitude value out)
  if(value MATCHES "^-")
    string(SUBSTRING "${value}" 1 -1 value)
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

probe_row(accel "9\\.0000" accel)
list(GET accel 6 accel_vz)
if(NOT accel_vz GREATER 27.78)
  message(FATAL_ERROR "full throttle is below 100 km/h 8 s after the start: ${accel_vz} m/s")
endif()

# The car stands at z 0 until the launch; it stops within 30 to 60 m of it.
probe_row(brake "5\\.0000" brake)
list(GET brake 3 brake_z)
list(GET brake 6 brake_vz)
magnitude(${brake_vz} brake_speed)
if(NOT brake_speed LESS 0.1 OR brake_z LESS 30.0 OR brake_z GREATER 60.0)
  message(FATAL_ERROR "braking from 100 km/h did not stop the car within 30 to 60 m: z ${brake_z}, ${brake_vz} m/s")
endif()

probe_row(circle "6\\.0000" circle)
list(GET circle 8 circle_wy)
magnitude(${circle_wy} circle_turn)
if(NOT circle_turn GREATER 0.2 OR NOT circle_turn LESS 1.0)
  message(FATAL_ERROR "the 60 km/h circle does not turn steadily: yaw ${circle_wy} rad/s")
endif()

probe_row(grass "9\\.0000" grass)
list(GET grass 6 grass_vz)
list(GET grass 16 grass_surface)
if(NOT grass_surface STREQUAL "grass" OR NOT grass_vz GREATER 5.0 OR NOT grass_vz LESS accel_vz)
  message(FATAL_ERROR "on grass the car is not slower than on asphalt: ${grass_vz} against ${accel_vz} m/s (${grass_surface})")
endif()

probe_row(hold "6\\.0000" hold)
list(GET hold 6 hold_vz)
magnitude(${hold_vz} hold_speed)
if(NOT hold_speed LESS 0.05)
  message(FATAL_ERROR "the brake does not hold the car on the slope: ${hold_vz} m/s")
endif()

probe_row(circle "6\\.0000" grip --steer 0.2 --handling boxcar_grip)
list(GET grip 8 grip_wy)
magnitude(${grip_wy} grip_turn)
if(NOT grip_turn GREATER 0.4 OR NOT grip_turn LESS 0.8)
  message(FATAL_ERROR "on the grip set the tighter circle does not turn steadily: yaw ${grip_wy} rad/s")
endif()
